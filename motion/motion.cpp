// SPDX-License-Identifier: MIT
// The motion model: keyboard commands over the parameter table, per-frame stepping and the wrap
// of the background position. Pure logic over g_motion; no platform calls.
#include "motion/motion.h"

MotionState g_motion;

namespace {

constexpr uint32_t kMaxKeyStep = 16;

// Two's-complement addition and subtraction without signed overflow.
int32_t WrappingAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t WrappingSubtract(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

// Up and Down: the limit tests are made on unsigned 32-bit numbers.
void StepSelectedValue(bool up) {
    MotionState& s = g_motion;
    MotionParameter& p = s.motionParameters[s.selectedParameter];
    const uint32_t step = uint32_t(s.keyStep);
    if (up) {
        p.value = uint32_t(p.value) < uint32_t(p.maximum) - step ? int32_t(uint32_t(p.value) + step)
                                                                 : p.maximum;
    } else {
        p.value = uint32_t(p.value) > uint32_t(p.minimum) + step ? int32_t(uint32_t(p.value) - step)
                                                                 : p.minimum;
    }
    // A new interval takes effect at once on Up and Down, even when the value was held.
    if (s.selectedParameter == FSpeedX)
        s.horizontalCountdown = StepCountdown(s.motionParameters[FSpeedX].value);
    if (s.selectedParameter == FSpeedY)
        s.verticalCountdown = StepCountdown(s.motionParameters[FSpeedY].value);
    if (uint32_t(s.keyStep) < kMaxKeyStep) ++s.keyStep;
}

// F1..F9: an eighth of the span per key, from 0; the minimum is not added.
void SetSelectedFraction(uint32_t eighths) {
    MotionParameter& p = g_motion.motionParameters[g_motion.selectedParameter];
    p.value = int32_t((eighths * uint32_t(p.maximum - p.minimum)) >> 3);
}

// One axis: step when the countdown has run out, otherwise count down.
void AdvanceAxis(StepCountdown& countdown, int32_t& coordinate, int32_t speed, int32_t interval) {
    if (countdown == 0) {
        countdown = StepCountdown(interval);
        coordinate = WrappingAdd(coordinate, speed - 127);
    } else {
        --countdown;
    }
}

}  // namespace

bool HandleKeyDown(uint32_t virtualKey) {
    MotionState& s = g_motion;
    switch (virtualKey) {
    case MotionKeyShift: s.panelVisible = s.panelVisible == 0 ? 1 : 0; return false;
    case MotionKeyEscape: return true;
    case MotionKeyLeft:
        s.selectedParameter =
            s.selectedParameter == 0 ? MotionParameterCount - 1 : s.selectedParameter - 1;
        return false;
    case MotionKeyRight:
        s.selectedParameter =
            s.selectedParameter == MotionParameterCount - 1 ? 0 : s.selectedParameter + 1;
        return false;
    case MotionKeyUp: StepSelectedValue(true); return false;
    case MotionKeyDown: StepSelectedValue(false); return false;
    default:
        if (virtualKey >= MotionKeyF1 && virtualKey <= MotionKeyF9)
            SetSelectedFraction(virtualKey - MotionKeyF1);
        return false;
    }
}

void HandleKeyUp() { g_motion.keyStep = 1; }

void AdvanceMotion() {
    MotionState& s = g_motion;
    AdvanceAxis(s.horizontalCountdown, s.backgroundPosition.x, s.motionParameters[SpeedX].value,
                s.motionParameters[FSpeedX].value);
    AdvanceAxis(s.verticalCountdown, s.backgroundPosition.y, s.motionParameters[SpeedY].value,
                s.motionParameters[FSpeedY].value);
}

void WrapPosition(int32_t width, int32_t height) {
    BackgroundPosition& p = g_motion.backgroundPosition;
    if (p.x > width) p.x = WrappingSubtract(p.x, width);
    if (p.y > height) p.y = WrappingSubtract(p.y, height);
    if (p.x < 0) p.x = WrappingAdd(p.x, width);
    if (p.y < 0) p.y = WrappingAdd(p.y, height);
}

int32_t DisplayValue(const MotionState& state, int32_t index) {
    const int32_t value = state.motionParameters[index].value;
    return index == SpeedX || index == SpeedY ? value - 127 : value;
}
