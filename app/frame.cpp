// SPDX-License-Identifier: MIT
// One pass of the frame cycle: clear the back buffer, bring the position into range, compose
// the background and the panel, flip, then advance the motion. The flip paces the loop; where
// it does not wait for the display, the pass waits out the rest of the refresh itself.
#include "app/app.h"

#include "display/composition.h"
#include "display/display_device.h"
#include "display/status_panel.h"
#include "motion/motion.h"
#include "platform/ddraw.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

constexpr int kVblankWaitMissLimit = 3;  // then the high-resolution timer waits instead
// A flip that queues its frame returns at once while the queue has room, so one or two quick
// passes in a row are no sign of a flip that does not wait; this many are.
constexpr int kUnpacedPassesBeforeHolding = 3;
constexpr DWORD kLowestHertz = 24, kHighestHertz = 500;  // outside: no rate, 60 Hz is assumed

LONGLONG Ticks() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// The refresh interval from the display's rate, 60 Hz when it gives none we can use. Where the
// display's clock has been measured the platform gives that; before then, the rate the display
// reports.
void ReadRefreshInterval() {
    FlipPace& pace = g_display.displayDevice.flipPace;
    if (pace.ticksPerSecond == 0) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        pace.ticksPerSecond = frequency.QuadPart > 0 ? frequency.QuadPart : 1000;
    }
    DWORD hertz = 0;
    LPDIRECTDRAW directDraw = g_display.displayDevice.directDraw;
    if (directDraw == nullptr || directDraw->GetMonitorFrequency(&hertz) != DD_OK ||
        hertz < kLowestHertz || hertz > kHighestHertz) {
        hertz = 60;
    }
    pace.refreshTicks = pace.ticksPerSecond / LONGLONG(hertz);
}

// A pass at least this long was held to the refresh by the flip (a little short of a full
// refresh, for the jitter of a flip that does wait).
bool PassLastedARefresh(LONGLONG now) {
    const FlipPace& pace = g_display.displayDevice.flipPace;
    return now - pace.lastPassEnd >= pace.refreshTicks - pace.refreshTicks / 8;
}

// Sleeps on a high-resolution waitable timer until the given tick; without a timer it does
// not wait at all rather than spin.
void SleepUntilTick(LONGLONG deadline) {
    const FlipPace& pace = g_display.displayDevice.flipPace;
    const LONGLONG left = deadline - Ticks();
    if (left <= 0) return;
    HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                          TIMER_ALL_ACCESS);
    if (timer == nullptr) timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (timer == nullptr) return;
    LARGE_INTEGER due;
    due.QuadPart = -(left * 10000000 / pace.ticksPerSecond);  // relative, 100 ns units
    if (due.QuadPart < 0 && SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
        WaitForSingleObject(timer, INFINITE);
    }
    CloseHandle(timer);
}

// Whether the pass that just flipped must be held to the refresh: only when the flip has
// returned at once, early in the refresh, on several passes in a row. A flip that blocked for
// a good part of a refresh waited for the display, and so does one that returns at once now
// and then, after a late frame, to keep the frames queued: holding those would only starve
// the display's queue, and the program would wait where the display already does.
bool PassNeedsHolding(LONGLONG flipStart, LONGLONG now) {
    FlipPace& pace = g_display.displayDevice.flipPace;
    const bool flipWaited = now - flipStart >= pace.refreshTicks / 8;
    if (flipWaited) {
        pace.unpacedPasses = 0;
        pace.holding = false;
        return false;
    }
    if (pace.lastPassEnd == 0 || PassLastedARefresh(now)) {
        pace.unpacedPasses = 0;
        return false;
    }
    // The rate read before the display's clock was measured may have been a guess: judge
    // again with the rate as it is now.
    ReadRefreshInterval();
    if (PassLastedARefresh(now)) {
        pace.unpacedPasses = 0;
        return false;
    }
    pace.holding = pace.holding || ++pace.unpacedPasses >= kUnpacedPassesBeforeHolding;
    return pace.holding;
}

// Holds the pass to the display's refresh when the flip does not wait: first at the next
// vertical blank, and where that does not wait either, on the timer to one refresh after the
// previous pass. Otherwise this only notes the time.
void HoldPassToRefresh(LONGLONG flipStart) {
    FlipPace& pace = g_display.displayDevice.flipPace;
    LONGLONG now = Ticks();
    if (!PassNeedsHolding(flipStart, now)) {
        pace.lastPassEnd = now;
        return;
    }
    LPDIRECTDRAW directDraw = g_display.displayDevice.directDraw;
    for (int attempt = 0;
         attempt < 2 && directDraw != nullptr && pace.vblankWaitMisses < kVblankWaitMissLimit;
         ++attempt) {
        const LONGLONG before = Ticks();
        const HRESULT result = directDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
        now = Ticks();
        // A wait that returns at once, or only after several refreshes, is not a wait for the
        // next vertical blank.
        const LONGLONG took = now - before;
        const bool waited =
            result == DD_OK && took >= pace.refreshTicks / 20 && took <= pace.refreshTicks * 3 / 2;
        pace.vblankWaitMisses = waited ? 0 : pace.vblankWaitMisses + 1;
        if (PassLastedARefresh(now)) {
            pace.lastPassEnd = now;
            return;
        }
    }
    const LONGLONG deadline = pace.lastPassEnd + pace.refreshTicks;
    SleepUntilTick(deadline);
    now = Ticks();
    // The cadence keeps to its slots; a wake-up that came very late starts a new one.
    pace.lastPassEnd = now - deadline < pace.refreshTicks ? deadline : now;
}

// Flips the chain so the back buffer becomes visible at the next vertical retrace (or has it
// copied into a Window target), and returns no sooner than one refresh after the previous pass.
// The rate is read again for every new chain: a rebuild follows a mode change or a move to
// another display.
void FramePresent() {
    FlipPace& pace = g_display.displayDevice.flipPace;
    const DisplayDevice& device = g_display.displayDevice;
    if (pace.ticksPerSecond == 0 || pace.chainRead != device.chainsBuilt) {
        pace.chainRead = device.chainsBuilt;
        ReadRefreshInterval();
    }
    const LONGLONG flipStart = Ticks();
    // A window shared with others has no chain to flip: its copy never waits, so the pass is
    // held to the refresh as for a flip that does not.
    if (device.target == DisplayTarget::Window) {
        if (device.presentToWindow != nullptr) device.presentToWindow();
    } else {
        device.primarySurface->Flip(nullptr, DDFLIP_WAIT);
    }
    HoldPassToRefresh(flipStart);
}

}  // namespace

void RunFrame() {
    MotionState& s = g_motion;
    DisplayDevice& device = g_display.displayDevice;
    // Before the first chain and after the release there is nothing to draw into.
    if (device.backBuffer == nullptr) return;

    DDBLTFX fill = {};
    fill.dwSize = sizeof(DDBLTFX);
    fill.dwFillColor = 0;
    device.backBuffer->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);

    // Without a background the shared record keeps the last sizes it was given.
    if (g_display.backgroundSurface != nullptr)
        ReadSurfaceSize(g_display.backgroundSurface, &device.surfaceDesc);
    WrapPosition(int32_t(device.surfaceDesc.dwWidth), int32_t(device.surfaceDesc.dwHeight));

    ComposeBackground();
    if (s.panelVisible == 1) DrawStatusPanel();
    FramePresent();
    AdvanceMotion();
}
