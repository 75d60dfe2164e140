// SPDX-License-Identifier: MIT
// Frames in the program's own Wayland window (see wayland_present.h). Buffers, frame callbacks
// and presentation feedback live on an event queue of their own, so that waiting for a frame
// never dispatches the window's or the keyboard's events: those wait for the next pump.
#include "platform/wayland/wayland_present.h"

#include "platform/frames/frame_log.h"
#include "platform/frames/shm_frames.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"
#include "platform/reason.h"
#include "platform/wayland/wayland_client.h"
#include "platform/wayland/wayland_shm.h"
#include "platform/wayland/wayland_window.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// A frame callback that has not come by then is not waited for any longer (the compositor sends
// none while the window cannot be seen).
constexpr long long kCallbackLimitNs = 250 * 1000000LL;
// Frames committed with feedback asked for and none answered as shown: after that many, the
// compositor is taken to give no presentation feedback.
constexpr int kFeedbackProbeFrames = 12;

enum class WaylandFeedback { Probing, Timed, CallbacksOnly };

struct WaylandPresent {
    bool open = false;
    wl_event_queue* queue = nullptr;
    wl_surface* surface = nullptr;                   // the window's surface, on this queue
    wp_presentation* presentation = nullptr;         // likewise; null without feedback
    ShmFrameRing ring;                               // the frames' memory, of the window's size
    WaylandShmBuffer* buffers[kShmFrameCount] = {};  // beside the ring's frames
    int bufferScale = 1;                             // as last set on the surface
    wl_callback* frameCallback = nullptr;            // of the last commit, until it is done
    WaylandFeedback feedback = WaylandFeedback::Probing;
    int unansweredFrames = 0;  // while probing: frames committed since feedback last came
    // Frames whose feedback has not come, oldest first, tagged by their feedback object (0 once
    // it has answered or where none was asked for).
    ShmPendingFrames pending;
    long long refreshNs = 0;
    uint64_t lastShownUst = 0;  // when the last frame was shown, CLOCK_MONOTONIC microseconds
};

PlatformRecord<WaylandPresent> s_waylandPresent(PlatformResetOrder::Backend);

void WaylandSetPacing(WaylandFeedback feedback) {
    s_waylandPresent->feedback = feedback;
    if (feedback == WaylandFeedback::Timed) {
        FrameLogNote("%s", "Wayland frame callbacks, presentation feedback");
    } else if (feedback == WaylandFeedback::CallbacksOnly) {
        FrameLogNote("%s", s_wayland->presentation
                               ? "Wayland frame callbacks alone: the compositor sends no "
                                 "presentation feedback"
                               : "Wayland frame callbacks alone: the compositor has no "
                                 "presentation feedback (wp_presentation)");
    }
}

// The feedback object a pending frame is tagged with.
struct wp_presentation_feedback* WaylandFeedbackOf(const ShmPendingFrame& frame) {
    return reinterpret_cast<struct wp_presentation_feedback*>(frame.tag);
}

// Reports and forgets the pending frames up to index end: the one at end with what the compositor
// said of it, those before it as earlier (never answered: Skip).
void WaylandReportUpTo(int end, const FrameLogFrame* answer,
                       FrameLogMode earlier = FrameLogMode::Skip) {
    ShmPendingTakeUpTo(s_waylandPresent->pending, end,
                       [&](const ShmPendingFrame& queued, bool last) {
                           FrameLogFrame frame;
                           if (last && answer) {
                               frame = *answer;
                           } else {
                               frame.mode = earlier;
                           }
                           frame.outUs = queued.queuedUs;
                           frame.keyUs = queued.keyUs;
                           if (WaylandFeedbackOf(queued)) {
                               wp_presentation_feedback_destroy(WaylandFeedbackOf(queued));
                           }
                           FrameLogWrite(frame);
                       });
    WaylandNoteSize();
}

// What to add to a time of the compositor's presentation clock to make it one of
// CLOCK_MONOTONIC, which the frame log's times are on (weston's clock is CLOCK_MONOTONIC_RAW).
long long WaylandClockOffsetUs() {
    if (s_wayland->presentationClock == CLOCK_MONOTONIC) {
        return 0;
    }
    timespec theirs = {}, ours = {};
    if (clock_gettime(s_wayland->presentationClock, &theirs) != 0) {
        return 0;
    }
    clock_gettime(CLOCK_MONOTONIC, &ours);
    return (ours.tv_sec - theirs.tv_sec) * 1000000LL + (ours.tv_nsec - theirs.tv_nsec) / 1000;
}

void WaylandFeedbackSync(void*, struct wp_presentation_feedback*, wl_output*) {}

void WaylandFeedbackPresented(void*, struct wp_presentation_feedback* feedback,
                              uint32_t secondsHigh, uint32_t secondsLow, uint32_t nanoseconds,
                              uint32_t refresh, uint32_t sequenceHigh, uint32_t sequenceLow,
                              uint32_t flags) {
    const int index = ShmPendingFind(s_waylandPresent->pending, uintptr_t(feedback));
    if (index < 0) {
        return;
    }
    s_waylandPresent->pending.frames[index].tag = 0;
    wp_presentation_feedback_destroy(feedback);
    FrameLogFrame frame;
    const uint64_t seconds = (uint64_t(secondsHigh) << 32) | secondsLow;
    frame.ust = (long long)(seconds * 1000000 + nanoseconds / 1000) + WaylandClockOffsetUs();
    frame.msc = (long long)((uint64_t(sequenceHigh) << 32) | sequenceLow);
    // An output that counts no frames (weston's) sends 0: the frame log numbers its refreshes.
    frame.mode =
        (flags & WP_PRESENTATION_FEEDBACK_KIND_ZERO_COPY) ? FrameLogMode::Flip : FrameLogMode::Copy;
    if (refresh > 0) {
        s_waylandPresent->refreshNs = refresh;
        frame.refreshNs = refresh;  // the log checks the sequence against the times with it
    }
    s_waylandPresent->lastShownUst = uint64_t(frame.ust);
    s_waylandPresent->unansweredFrames = 0;
    if (s_waylandPresent->feedback != WaylandFeedback::Timed) {
        WaylandSetPacing(WaylandFeedback::Timed);
    }
    WaylandReportUpTo(index, &frame);
}

void WaylandFeedbackDiscarded(void*, struct wp_presentation_feedback* feedback) {
    const int index = ShmPendingFind(s_waylandPresent->pending, uintptr_t(feedback));
    if (index < 0) {
        return;
    }
    s_waylandPresent->pending.frames[index].tag = 0;
    wp_presentation_feedback_destroy(feedback);
    if (s_waylandPresent->feedback == WaylandFeedback::Timed) {
        FrameLogFrame frame;
        frame.mode = FrameLogMode::Skip;
        WaylandReportUpTo(index, &frame);
    }
}

const wp_presentation_feedback_listener kFeedbackListener = {
    WaylandFeedbackSync, WaylandFeedbackPresented, WaylandFeedbackDiscarded};

void WaylandFrameDone(void*, wl_callback* callback, uint32_t) {
    wl_callback_destroy(callback);
    if (callback == s_waylandPresent->frameCallback) {
        s_waylandPresent->frameCallback = nullptr;
    }
}
const wl_callback_listener kFrameListener = {WaylandFrameDone};

// Dispatches this queue until done() holds or the limit has passed; sleeps in poll() meanwhile.
// Events for the default queue that come in are left there for the next pump.
template <typename Done>
bool WaylandWaitUntil(Done done, long long limitNs) {
    wl_display* display = s_wayland->display;
    auto dispatch = [&] {
        if (wl_display_dispatch_queue_pending(display, s_waylandPresent->queue) < 0) {
            WaylandEndForLostDisplay();
        }
    };
    dispatch();
    return ShmFramesWaitUntil(done, limitNs, [&](long long leftNs) {
        if (wl_display_prepare_read_queue(display, s_waylandPresent->queue) != 0) {
            dispatch();  // events came in meanwhile: dispatch them first
            return true;
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            WaylandEndForLostDisplay();
        }
        pollfd socket = {wl_display_get_fd(display), POLLIN, 0};
        if (poll(&socket, 1, int(std::max(1LL, (leftNs + 999999) / 1000000))) > 0) {
            if (wl_display_read_events(display) < 0) {
                WaylandEndForLostDisplay();
            }
        } else {
            wl_display_cancel_read(display);
        }
        dispatch();
        return true;
    });
}

// Gives the buffers up: those the compositor holds are freed when it releases them, unless
// now (the queue their events come on is going).
void WaylandFreeBuffers(bool now) {
    for (int i = 0; i < kShmFrameCount; ++i) {
        WaylandShmBufferDrop(s_waylandPresent->buffers[i], now);
        s_waylandPresent->buffers[i] = nullptr;
    }
    s_waylandPresent->ring = ShmFrameRing();
}

bool WaylandMakeBuffers(int width, int height) {
    return ShmFramesMake(s_waylandPresent->ring, width, height, [&](int i) {
        s_waylandPresent->buffers[i] =
            WaylandShmBufferMake(s_wayland->shm, width, height, s_waylandPresent->queue,
                                 &s_waylandPresent->ring.frames[i]);
        return s_waylandPresent->buffers[i] != nullptr;
    });
}

// The buffers follow the window's size as the compositor configured it.
bool WaylandFitBuffers() {
    int width = 0, height = 0;
    WaylandWindowSize(&width, &height);
    if (width == s_waylandPresent->ring.width && height == s_waylandPresent->ring.height) {
        return width > 0;
    }
    WaylandFreeBuffers(false);
    return width > 0 && height > 0 && width <= 16384 && height <= 16384 &&
           WaylandMakeBuffers(width, height);
}

// Asks for the frame's feedback while it may come; frames that get none are reported as their
// callbacks come.
void WaylandTrackFrame(long long keyUs) {
    ShmPendingFrame frame;
    frame.queuedUs = PlatformMonotonicNs() / 1000;
    frame.keyUs = keyUs;
    if (s_waylandPresent->feedback != WaylandFeedback::CallbacksOnly) {
        auto* feedback =
            wp_presentation_feedback(s_waylandPresent->presentation, s_waylandPresent->surface);
        wp_presentation_feedback_add_listener(feedback, &kFeedbackListener, nullptr);
        frame.tag = uintptr_t(feedback);
    }
    if (s_waylandPresent->pending.count == ShmPendingFrames::kLimit) {
        WaylandReportUpTo(0, nullptr);  // never answered
    }
    ShmPendingFrame dropped;
    ShmPendingAdd(s_waylandPresent->pending, frame, ShmPendingFrames::kLimit, &dropped);
}

// After the frame callback: with no feedback to wait for, the frame is reported now; while
// probing, enough frames without an answer end the probe.
void WaylandAfterCallback() {
    if (s_waylandPresent->feedback == WaylandFeedback::Probing &&
        ++s_waylandPresent->unansweredFrames >= kFeedbackProbeFrames) {
        WaylandSetPacing(WaylandFeedback::CallbacksOnly);
    }
    if (s_waylandPresent->feedback == WaylandFeedback::CallbacksOnly) {
        FrameLogFrame frame;
        frame.mode = FrameLogMode::Callback;
        for (int i = 0; i < s_waylandPresent->pending.count; ++i) {
            if (auto* feedback = WaylandFeedbackOf(s_waylandPresent->pending.frames[i])) {
                wp_presentation_feedback_destroy(feedback);
                s_waylandPresent->pending.frames[i].tag = 0;
            }
        }
        WaylandReportUpTo(s_waylandPresent->pending.count - 1, &frame, frame.mode);
    }
}

}  // namespace

bool WaylandPresentOpen(Reason* reason) {
    WaylandPresentClose();
    if (!WaylandHasWindow() || !s_wayland->surface) {
        return ReasonSet(reason, "there is no Wayland window to show frames in");
    }
    s_waylandPresent->queue = wl_display_create_queue(s_wayland->display);
    s_waylandPresent->surface =
        static_cast<wl_surface*>(wl_proxy_create_wrapper(s_wayland->surface));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(s_waylandPresent->surface),
                       s_waylandPresent->queue);
    if (s_wayland->presentation) {
        s_waylandPresent->presentation =
            static_cast<wp_presentation*>(wl_proxy_create_wrapper(s_wayland->presentation));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(s_waylandPresent->presentation),
                           s_waylandPresent->queue);
    }
    s_waylandPresent->open = true;
    int width = 0, height = 0;
    WaylandWindowSize(&width, &height);
    if (width > 0 && !WaylandFitBuffers()) {
        ReasonSet(reason, "no shared memory for %d x %d frames: %s", width, height,
                  std::strerror(errno));
        WaylandPresentClose();
        return false;
    }
    if (s_waylandPresent->presentation) {
        FrameLogNote("Wayland frame callbacks, presentation feedback asked for");
    } else {
        WaylandSetPacing(WaylandFeedback::CallbacksOnly);
    }
    return true;
}

void WaylandPresentClose() {
    if (!s_waylandPresent->open) {
        return;
    }
    for (int i = 0; i < s_waylandPresent->pending.count; ++i) {
        if (auto* feedback = WaylandFeedbackOf(s_waylandPresent->pending.frames[i])) {
            wp_presentation_feedback_destroy(feedback);
        }
    }
    if (s_waylandPresent->frameCallback) wl_callback_destroy(s_waylandPresent->frameCallback);
    WaylandFreeBuffers(true);
    if (s_waylandPresent->presentation) wl_proxy_wrapper_destroy(s_waylandPresent->presentation);
    wl_proxy_wrapper_destroy(s_waylandPresent->surface);
    wl_event_queue_destroy(s_waylandPresent->queue);
    *s_waylandPresent = WaylandPresent();
}

bool WaylandPresentIsOpen() { return s_waylandPresent->open; }

uint32_t* WaylandPresentFrameMemory(int width, int height) {
    s_waylandPresent->ring.lent = -1;
    if (!s_waylandPresent->open || !WaylandFitBuffers()) {
        return nullptr;
    }
    wl_display_dispatch_queue_pending(s_wayland->display, s_waylandPresent->queue);
    return ShmFramesLend(s_waylandPresent->ring, width, height);
}

void WaylandPresentShow(const uint32_t* pixels, int width, int height, int pitchBytes,
                        long long keyUs) {
    if (!s_waylandPresent->open) {
        return;
    }
    ShmFrameRing& ring = s_waylandPresent->ring;
    const int lent = ring.lent;
    int chosen = -1;
    if (lent >= 0 && pixels == ring.frames[lent].pixels && !ring.frames[lent].busy) {
        chosen = ShmFramesTake(ring, pixels, width, height, pitchBytes);
    } else if (WaylandFitBuffers()) {
        WaylandWaitUntil([] { return ShmFramesIdle(s_waylandPresent->ring) >= 0; },
                         kCallbackLimitNs);
        chosen = ShmFramesTake(ring, pixels, width, height, pitchBytes);
    }
    ring.lent = -1;
    if (chosen >= 0) {
        const int scale =
            ring.width % s_wayland->bufferScale == 0 && ring.height % s_wayland->bufferScale == 0
                ? s_wayland->bufferScale
                : 1;
        if (scale != s_waylandPresent->bufferScale) {
            wl_surface_set_buffer_scale(s_waylandPresent->surface, scale);
            s_waylandPresent->bufferScale = scale;
        }
        WaylandSetViewport();  // the frame's pixels shown at the configured size
        wl_surface_attach(s_waylandPresent->surface,
                          WaylandShmBufferGet(s_waylandPresent->buffers[chosen]), 0, 0);
        wl_surface_damage_buffer(s_waylandPresent->surface, 0, 0, ring.width, ring.height);
        if (s_waylandPresent->frameCallback) {
            wl_callback_destroy(s_waylandPresent->frameCallback);  // never came: a later one will
        }
        s_waylandPresent->frameCallback = wl_surface_frame(s_waylandPresent->surface);
        wl_callback_add_listener(s_waylandPresent->frameCallback, &kFrameListener, nullptr);
        WaylandTrackFrame(keyUs);
        wl_surface_commit(s_waylandPresent->surface);
        ring.frames[chosen].busy = true;
    }
    if (WaylandWaitUntil([] { return s_waylandPresent->frameCallback == nullptr; },
                         kCallbackLimitNs)) {
        WaylandAfterCallback();
    }
}

bool WaylandPresentWaitForVerticalBlank() {
    if (!s_waylandPresent->open || s_waylandPresent->feedback != WaylandFeedback::Timed ||
        s_waylandPresent->refreshNs <= 0) {
        return false;
    }
    const long long now = PlatformMonotonicNs();
    const long long shown = (long long)s_waylandPresent->lastShownUst * 1000;
    const long long period = s_waylandPresent->refreshNs;
    long long next = shown + period;
    if (next <= now) {
        next += (now - next) / period * period + period;
    }
    PlatformSleepUntilNs(next);
    return true;
}

long long WaylandPresentRefreshNs() { return s_waylandPresent->refreshNs; }
