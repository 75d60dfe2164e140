// SPDX-License-Identifier: MIT
// Frames in the program's own Wayland window (see wayland_present.h). Buffers, frame callbacks
// and presentation feedback live on an event queue of their own, so that waiting for a frame
// never dispatches the window's or the keyboard's events: those wait for the next pump.
#include "platform/wayland/wayland_present.h"

#include "platform/platform_shared.h"
#include "platform/reason.h"
#include "platform/frame_log.h"
#include "platform/wayland/wayland_client.h"
#include "platform/wayland/wayland_window.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kBufferCount = 3;  // one on the screen, one committed, one being drawn
// A frame callback that has not come by then is not waited for any longer (the compositor sends
// none while the window cannot be seen).
constexpr long long kCallbackLimitNs = 250 * 1000000LL;
// Frames committed with feedback asked for and none answered as shown: after that many, the
// compositor is taken to give no presentation feedback.
constexpr int kFeedbackProbeFrames = 12;
constexpr int kPendingLimit = 16;

struct WaylandBuffer {
    wl_buffer* buffer = nullptr;
    void* memory = nullptr;
    size_t bytes = 0;
    bool busy = false;  // the compositor's until it releases it
};

struct WaylandPending {
    struct wp_presentation_feedback* feedback = nullptr;
    long long queuedUs = 0;
    long long keyUs = 0;
};

enum class WaylandFeedback { Probing, Timed, CallbacksOnly };

struct WaylandPresent {
    bool open = false;
    wl_event_queue* queue = nullptr;
    wl_surface* surface = nullptr;            // the window's surface, on this queue
    wp_presentation* presentation = nullptr;  // likewise; null without feedback
    WaylandBuffer buffers[kBufferCount];
    int width = 0, height = 0;             // of the buffers
    int lent = -1;                         // buffer handed out by WaylandPresentFrameMemory
    int bufferScale = 1;                   // as last set on the surface
    wl_callback* frameCallback = nullptr;  // of the last commit, until it is done
    WaylandFeedback feedback = WaylandFeedback::Probing;
    int unansweredFrames = 0;  // while probing: frames committed since feedback last came
    WaylandPending pending[kPendingLimit];  // frames whose feedback has not come, oldest first
    int pendingCount = 0;
    long long refreshNs = 0;
    uint64_t lastShownUst = 0;  // when the last frame was shown, CLOCK_MONOTONIC microseconds
};

WaylandPresent s_wlPresent;

void WaylandSetPacing(WaylandFeedback feedback) {
    s_wlPresent.feedback = feedback;
    if (feedback == WaylandFeedback::Timed) {
        FrameLogNote("%s", "Wayland frame callbacks, presentation feedback");
    } else if (feedback == WaylandFeedback::CallbacksOnly) {
        FrameLogNote("%s", s_wayland.presentation
                               ? "Wayland frame callbacks alone: the compositor sends no "
                                 "presentation feedback"
                               : "Wayland frame callbacks alone: the compositor has no "
                                 "presentation feedback (wp_presentation)");
    }
}

// Reports and forgets the pending frames up to index end: the one at end with what the compositor
// said of it, those before it as earlier (never answered: Skip).
void WaylandReportUpTo(int end, const FrameLogFrame* answer,
                       FrameLogMode earlier = FrameLogMode::Skip) {
    for (int i = 0; i <= end && i < s_wlPresent.pendingCount; ++i) {
        FrameLogFrame frame;
        if (i == end && answer) {
            frame = *answer;
        } else {
            frame.mode = earlier;
        }
        frame.outUs = s_wlPresent.pending[i].queuedUs;
        frame.keyUs = s_wlPresent.pending[i].keyUs;
        if (s_wlPresent.pending[i].feedback) {
            wp_presentation_feedback_destroy(s_wlPresent.pending[i].feedback);
        }
        FrameLogWrite(frame);
    }
    const int done = std::min(end + 1, s_wlPresent.pendingCount);
    std::memmove(s_wlPresent.pending, s_wlPresent.pending + done,
                 sizeof(WaylandPending) * size_t(s_wlPresent.pendingCount - done));
    s_wlPresent.pendingCount -= done;
}

int WaylandPendingIndex(struct wp_presentation_feedback* feedback) {
    for (int i = 0; i < s_wlPresent.pendingCount; ++i) {
        if (s_wlPresent.pending[i].feedback == feedback) {
            return i;
        }
    }
    return -1;
}

// What to add to a time of the compositor's presentation clock to make it one of
// CLOCK_MONOTONIC, which the frame log's times are on (weston's clock is CLOCK_MONOTONIC_RAW).
long long WaylandClockOffsetUs() {
    if (s_wayland.presentationClock == CLOCK_MONOTONIC) {
        return 0;
    }
    timespec theirs = {}, ours = {};
    if (clock_gettime(s_wayland.presentationClock, &theirs) != 0) {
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
    const int index = WaylandPendingIndex(feedback);
    if (index < 0) {
        return;
    }
    s_wlPresent.pending[index].feedback = nullptr;
    wp_presentation_feedback_destroy(feedback);
    FrameLogFrame frame;
    const uint64_t seconds = (uint64_t(secondsHigh) << 32) | secondsLow;
    frame.ust = (long long)(seconds * 1000000 + nanoseconds / 1000) + WaylandClockOffsetUs();
    frame.msc = (long long)((uint64_t(sequenceHigh) << 32) | sequenceLow);
    if (frame.msc == 0 && refresh > 0) {
        // An output that counts no frames (weston's headless one): the refresh is numbered by
        // the time it was shown at, so that consecutive refreshes still count one apart.
        frame.msc = (long long)((seconds * 1000000000 + nanoseconds + refresh / 2) / refresh);
    }
    frame.mode =
        (flags & WP_PRESENTATION_FEEDBACK_KIND_ZERO_COPY) ? FrameLogMode::Flip : FrameLogMode::Copy;
    if (refresh > 0) {
        s_wlPresent.refreshNs = refresh;
    }
    s_wlPresent.lastShownUst = uint64_t(frame.ust);
    s_wlPresent.unansweredFrames = 0;
    if (s_wlPresent.feedback != WaylandFeedback::Timed) {
        WaylandSetPacing(WaylandFeedback::Timed);
    }
    WaylandReportUpTo(index, &frame);
}

void WaylandFeedbackDiscarded(void*, struct wp_presentation_feedback* feedback) {
    const int index = WaylandPendingIndex(feedback);
    if (index < 0) {
        return;
    }
    s_wlPresent.pending[index].feedback = nullptr;
    wp_presentation_feedback_destroy(feedback);
    if (s_wlPresent.feedback == WaylandFeedback::Timed) {
        FrameLogFrame frame;
        frame.mode = FrameLogMode::Skip;
        WaylandReportUpTo(index, &frame);
    }
}

const wp_presentation_feedback_listener kFeedbackListener = {
    WaylandFeedbackSync, WaylandFeedbackPresented, WaylandFeedbackDiscarded};

void WaylandFrameDone(void*, wl_callback* callback, uint32_t) {
    wl_callback_destroy(callback);
    if (callback == s_wlPresent.frameCallback) {
        s_wlPresent.frameCallback = nullptr;
    }
}
const wl_callback_listener kFrameListener = {WaylandFrameDone};

void WaylandBufferRelease(void* data, wl_buffer*) {
    static_cast<WaylandBuffer*>(data)->busy = false;
}
const wl_buffer_listener kBufferListener = {WaylandBufferRelease};

// Dispatches this queue until done() holds or the limit has passed; sleeps in poll() meanwhile.
// Events for the default queue that come in are left there for the next pump.
template <typename Done>
bool WaylandWaitUntil(Done done, long long limitNs) {
    wl_display* display = s_wayland.display;
    const long long end = PlatformMonotonicNs() + limitNs;
    for (;;) {
        if (wl_display_dispatch_queue_pending(display, s_wlPresent.queue) < 0) {
            WaylandEndForLostDisplay();
        }
        if (done()) {
            return true;
        }
        const long long left = end - PlatformMonotonicNs();
        if (left <= 0) {
            return false;
        }
        if (wl_display_prepare_read_queue(display, s_wlPresent.queue) != 0) {
            continue;  // events came in meanwhile: dispatch them first
        }
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            WaylandEndForLostDisplay();
        }
        pollfd socket = {wl_display_get_fd(display), POLLIN, 0};
        const int ready = poll(&socket, 1, int(std::max(1LL, (left + 999999) / 1000000)));
        if (ready > 0) {
            if (wl_display_read_events(display) < 0) {
                WaylandEndForLostDisplay();
            }
        } else {
            wl_display_cancel_read(display);
        }
    }
}

void WaylandFreeBuffers() {
    for (WaylandBuffer& buffer : s_wlPresent.buffers) {
        if (buffer.buffer) {
            wl_buffer_destroy(buffer.buffer);  // the compositor keeps what it has shown
        }
        if (buffer.memory) {
            munmap(buffer.memory, buffer.bytes);
        }
        buffer = WaylandBuffer();
    }
    s_wlPresent.width = s_wlPresent.height = 0;
    s_wlPresent.lent = -1;
}

bool WaylandMakeBuffers(int width, int height) {
    const size_t bytes = size_t(width) * size_t(height) * 4;
    for (WaylandBuffer& buffer : s_wlPresent.buffers) {
        const int fd = memfd_create("brisvane-frame", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, off_t(bytes)) != 0) {
            if (fd >= 0) close(fd);
            return false;
        }
        void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED) {
            close(fd);
            return false;
        }
        wl_shm_pool* pool = wl_shm_create_pool(s_wayland.shm, fd, int32_t(bytes));
        close(fd);
        buffer.buffer =
            wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        buffer.memory = memory;
        buffer.bytes = bytes;
        buffer.busy = false;
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(buffer.buffer), s_wlPresent.queue);
        wl_buffer_add_listener(buffer.buffer, &kBufferListener, &buffer);
    }
    s_wlPresent.width = width;
    s_wlPresent.height = height;
    return true;
}

// The buffers follow the window's size as the compositor configured it.
bool WaylandFitBuffers() {
    int width = 0, height = 0;
    WaylandWindowSize(&width, &height);
    if (width == s_wlPresent.width && height == s_wlPresent.height) {
        return width > 0;
    }
    WaylandFreeBuffers();
    return width > 0 && height > 0 && width <= 16384 && height <= 16384 &&
           WaylandMakeBuffers(width, height);
}

int WaylandIdleBuffer() {
    for (int i = 0; i < kBufferCount; ++i) {
        if (!s_wlPresent.buffers[i].busy && s_wlPresent.buffers[i].memory) {
            return i;
        }
    }
    return -1;
}

// A frame drawn elsewhere, copied in from the top-left corner with black around it.
void WaylandCopyFrame(WaylandBuffer& buffer, const uint32_t* pixels, int width, int height,
                      int pitchBytes) {
    auto* target = static_cast<uint8_t*>(buffer.memory);
    const size_t targetPitch = size_t(s_wlPresent.width) * 4;
    const int columns = std::clamp(width, 0, s_wlPresent.width);
    const int rows = std::clamp(height, 0, s_wlPresent.height);
    for (int row = 0; row < s_wlPresent.height; ++row) {
        uint8_t* line = target + size_t(row) * targetPitch;
        size_t copied = 0;
        if (row < rows && pixels) {
            copied = size_t(columns) * 4;
            std::memcpy(line,
                        reinterpret_cast<const uint8_t*>(pixels) + size_t(row) * size_t(pitchBytes),
                        copied);
        }
        std::memset(line + copied, 0, targetPitch - copied);
    }
}

// Asks for the frame's feedback while it may come; frames that get none are reported as their
// callbacks come.
void WaylandTrackFrame(long long keyUs) {
    WaylandPending frame;
    frame.queuedUs = PlatformMonotonicNs() / 1000;
    frame.keyUs = keyUs;
    if (s_wlPresent.feedback != WaylandFeedback::CallbacksOnly) {
        frame.feedback = wp_presentation_feedback(s_wlPresent.presentation, s_wlPresent.surface);
        wp_presentation_feedback_add_listener(frame.feedback, &kFeedbackListener, nullptr);
    }
    if (s_wlPresent.pendingCount == kPendingLimit) {
        WaylandReportUpTo(0, nullptr);  // never answered
    }
    s_wlPresent.pending[s_wlPresent.pendingCount++] = frame;
}

// After the frame callback: with no feedback to wait for, the frame is reported now; while
// probing, enough frames without an answer end the probe.
void WaylandAfterCallback() {
    if (s_wlPresent.feedback == WaylandFeedback::Probing &&
        ++s_wlPresent.unansweredFrames >= kFeedbackProbeFrames) {
        WaylandSetPacing(WaylandFeedback::CallbacksOnly);
    }
    if (s_wlPresent.feedback == WaylandFeedback::CallbacksOnly) {
        FrameLogFrame frame;
        frame.mode = FrameLogMode::Callback;
        for (int i = 0; i < s_wlPresent.pendingCount; ++i) {
            if (s_wlPresent.pending[i].feedback) {
                wp_presentation_feedback_destroy(s_wlPresent.pending[i].feedback);
                s_wlPresent.pending[i].feedback = nullptr;
            }
        }
        WaylandReportUpTo(s_wlPresent.pendingCount - 1, &frame, frame.mode);
    }
}

}  // namespace

bool WaylandPresentOpen(Reason* reason) {
    WaylandPresentClose();
    if (!WaylandHasWindow() || !s_wayland.surface) {
        return ReasonSet(reason, "there is no Wayland window to show frames in");
    }
    s_wlPresent.queue = wl_display_create_queue(s_wayland.display);
    s_wlPresent.surface = static_cast<wl_surface*>(wl_proxy_create_wrapper(s_wayland.surface));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(s_wlPresent.surface), s_wlPresent.queue);
    if (s_wayland.presentation) {
        s_wlPresent.presentation =
            static_cast<wp_presentation*>(wl_proxy_create_wrapper(s_wayland.presentation));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(s_wlPresent.presentation),
                           s_wlPresent.queue);
    }
    s_wlPresent.open = true;
    int width = 0, height = 0;
    WaylandWindowSize(&width, &height);
    if (width > 0 && !WaylandFitBuffers()) {
        ReasonSet(reason, "no shared memory for %d x %d frames: %s", width, height,
                  std::strerror(errno));
        WaylandPresentClose();
        return false;
    }
    if (s_wlPresent.presentation) {
        FrameLogNote("Wayland frame callbacks, presentation feedback asked for");
    } else {
        WaylandSetPacing(WaylandFeedback::CallbacksOnly);
    }
    return true;
}

void WaylandPresentClose() {
    if (!s_wlPresent.open) {
        return;
    }
    for (int i = 0; i < s_wlPresent.pendingCount; ++i) {
        if (s_wlPresent.pending[i].feedback) {
            wp_presentation_feedback_destroy(s_wlPresent.pending[i].feedback);
        }
    }
    if (s_wlPresent.frameCallback) wl_callback_destroy(s_wlPresent.frameCallback);
    WaylandFreeBuffers();
    if (s_wlPresent.presentation) wl_proxy_wrapper_destroy(s_wlPresent.presentation);
    wl_proxy_wrapper_destroy(s_wlPresent.surface);
    wl_event_queue_destroy(s_wlPresent.queue);
    s_wlPresent = WaylandPresent();
}

bool WaylandPresentIsOpen() { return s_wlPresent.open; }

uint32_t* WaylandPresentFrameMemory(int width, int height) {
    s_wlPresent.lent = -1;
    if (!s_wlPresent.open || !WaylandFitBuffers() || width != s_wlPresent.width ||
        height != s_wlPresent.height) {
        return nullptr;
    }
    wl_display_dispatch_queue_pending(s_wayland.display, s_wlPresent.queue);
    s_wlPresent.lent = WaylandIdleBuffer();
    return s_wlPresent.lent < 0
               ? nullptr
               : static_cast<uint32_t*>(s_wlPresent.buffers[s_wlPresent.lent].memory);
}

void WaylandPresentShow(const uint32_t* pixels, int width, int height, int pitchBytes,
                        long long keyUs) {
    if (!s_wlPresent.open) {
        return;
    }
    const int lent = s_wlPresent.lent;
    s_wlPresent.lent = -1;
    int chosen = -1;
    if (lent >= 0 && pixels == s_wlPresent.buffers[lent].memory &&
        !s_wlPresent.buffers[lent].busy) {
        chosen = lent;
    } else if (WaylandFitBuffers()) {
        WaylandWaitUntil([] { return WaylandIdleBuffer() >= 0; }, kCallbackLimitNs);
        chosen = WaylandIdleBuffer();
        if (chosen >= 0) {
            WaylandCopyFrame(s_wlPresent.buffers[chosen], pixels, width, height, pitchBytes);
        }
    }
    if (chosen >= 0) {
        WaylandBuffer& buffer = s_wlPresent.buffers[chosen];
        const int scale = s_wlPresent.width % s_wayland.bufferScale == 0 &&
                                  s_wlPresent.height % s_wayland.bufferScale == 0
                              ? s_wayland.bufferScale
                              : 1;
        if (scale != s_wlPresent.bufferScale) {
            wl_surface_set_buffer_scale(s_wlPresent.surface, scale);
            s_wlPresent.bufferScale = scale;
        }
        wl_surface_attach(s_wlPresent.surface, buffer.buffer, 0, 0);
        wl_surface_damage_buffer(s_wlPresent.surface, 0, 0, s_wlPresent.width, s_wlPresent.height);
        if (s_wlPresent.frameCallback) {
            wl_callback_destroy(s_wlPresent.frameCallback);  // never came: a later one will
        }
        s_wlPresent.frameCallback = wl_surface_frame(s_wlPresent.surface);
        wl_callback_add_listener(s_wlPresent.frameCallback, &kFrameListener, nullptr);
        WaylandTrackFrame(keyUs);
        wl_surface_commit(s_wlPresent.surface);
        buffer.busy = true;
    }
    if (WaylandWaitUntil([] { return s_wlPresent.frameCallback == nullptr; }, kCallbackLimitNs)) {
        WaylandAfterCallback();
    }
}

bool WaylandPresentWaitForVerticalBlank() {
    if (!s_wlPresent.open || s_wlPresent.feedback != WaylandFeedback::Timed ||
        s_wlPresent.refreshNs <= 0) {
        return false;
    }
    const long long now = PlatformMonotonicNs();
    const long long shown = (long long)s_wlPresent.lastShownUst * 1000;
    const long long period = s_wlPresent.refreshNs;
    long long next = shown + period;
    if (next <= now) {
        next += (now - next) / period * period + period;
    }
    timespec deadline = {time_t(next / 1000000000LL), long(next % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
    return true;
}

long long WaylandPresentRefreshNs() { return s_wlPresent.refreshNs; }
