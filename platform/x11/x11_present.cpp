// SPDX-License-Identifier: MIT
// X Present presentation in SDL's X11 window (see x11_present.h). The requests go out on the
// xcb connection under SDL's Xlib display; the Present events come back on a queue of their
// own, registered before they are selected, so that SDL's event loop never sees (and drops)
// them. Setup requests are checked and every later request's error is discarded: an unchecked
// X error on SDL's connection would reach Xlib's handler, which ends the process.
#include "platform/x11/x11_present.h"
#include "platform/x11/x11_server.h"

#include "platform/frames/shm_frames.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <X11/Xlib-xcb.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/present.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// How long one wait for the server lasts before the caller gets control back, and how long
// without a single completed frame makes presentation count as failed.
constexpr long long kWaitLimitNs = 250 * 1000000LL;
constexpr long long kSilenceLimitNs = 2000 * 1000000LL;

// How the frames' memory reaches the server, best first. A file descriptor (MIT-SHM 1.2) is
// mapped by any server, whoever runs it; a SysV segment only by a server that may attach it
// (not one of another user: the segment is ours alone); where neither works each frame is
// copied into a pixmap of the server's own with PutImage. A way the server refused is not
// tried again while Present stays open, so the frames never go back and forth between two.
enum class X11Sharing { FileDescriptor, SysV, PutImage };

// The server's side of one frame of the ring, and how its memory was made.
struct X11Pixmap {
    xcb_pixmap_t pixmap = 0;
    xcb_shm_seg_t segment = 0;  // 0 for a pixmap filled by PutImage
    X11Sharing sharing = X11Sharing::PutImage;
    size_t bytes = 0;  // of the mapping; 0 for a SysV segment
};

// One refresh of the server's clock: its count and its time in microseconds.
struct X11ClockPoint {
    uint64_t msc = 0;
    uint64_t ust = 0;
};

struct X11Present {
    bool open = false;
    SDL_Window* sdlWindow = nullptr;
    Display* display = nullptr;
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    uint32_t eventId = 0;
    xcb_special_event_t* events = nullptr;
    uint8_t depth = 24;
    bool xwayland = false;  // the server has Xwayland's extension: its clock is its own timer
    X11Sharing sharing = X11Sharing::FileDescriptor;  // the best way the server still takes
    xcb_gcontext_t putImageGc = 0;                    // for PutImage, made when first needed
    X11PresentedHook hook = nullptr;
    std::string refused;      // why the server takes no pixmaps at all; empty while it does
    long long completed = 0;  // frames the server reported since Present opened
    ShmFrameRing ring;  // the frames' memory, of the window's size; 0 x 0 before the first frame
    X11Pixmap pixmaps[kShmFrameCount];  // beside the ring's frames
    // Frames queued and not yet completed, tagged by serial, oldest first (completions come in
    // this order, since every target is later than the one before).
    ShmPendingFrames pending;
    uint32_t nextSerial = 1;
    uint64_t lastTargetMsc = 0;
    uint64_t lastCompletedMsc = 0;
    bool clockKnown = false;         // a completion has given the current msc
    uint32_t vblankSerial = 0;       // NotifyMSC request being waited for, 0 when none
    X11ClockPoint measuredFrom;      // where the refresh interval is measured from
    X11ClockPoint nextMeasuredFrom;  // the base that takes over next
    long long refreshNs = 0;
    long long lastNewsNs = 0;  // when the server last completed or released anything
};

PlatformRecord<X11Present> s_x11Present(PlatformResetOrder::Backend);

// True when a checked request succeeded; its error, if any, is freed (its code kept in
// errorCode where asked).
bool X11Succeeded(xcb_void_cookie_t cookie, int* errorCode = nullptr) {
    return X11RequestSucceeded(s_x11Present->connection, cookie, errorCode);
}

// Requests after setup: errors are dropped here instead of reaching Xlib.
void X11Discard(xcb_void_cookie_t cookie) {
    xcb_discard_reply(s_x11Present->connection, cookie.sequence);
}

// The refresh interval is measured from a base point at least a second back, and no more than
// two (a newer base takes over every second), so it is the clock's as it runs now (a compositor
// or a mode change may change it) while one late report hardly moves it. Until a second has
// passed the base is the first refresh seen.
constexpr uint64_t kMeasureSpanUs = 1000000;
constexpr long long kShortestRefreshNs = 1000000000LL / 500, kLongestRefreshNs = 1000000000LL / 24;

void X11NoteClock(uint64_t msc, uint64_t ust) {
    if (!s_x11Present->clockKnown || msc > s_x11Present->lastCompletedMsc) {
        s_x11Present->lastCompletedMsc = msc;
    }
    s_x11Present->clockKnown = true;
    if (ust == 0) {
        return;
    }
    X11ClockPoint& base = s_x11Present->measuredFrom;
    X11ClockPoint& next = s_x11Present->nextMeasuredFrom;
    if (base.ust == 0 || msc < base.msc || ust < base.ust) {
        base = next = {msc, ust};  // the first refresh, or the clock started again
        return;
    }
    if (msc > base.msc) {
        const long long interval = (long long)((ust - base.ust) * 1000 / (msc - base.msc));
        if (interval >= kShortestRefreshNs && interval <= kLongestRefreshNs) {
            s_x11Present->refreshNs = interval;
        }
    }
    if (ust - next.ust >= kMeasureSpanUs) {
        base = next;
        next = {msc, ust};
    }
}

void X11HandleEvent(const xcb_generic_event_t* event) {
    const auto* generic = reinterpret_cast<const xcb_present_generic_event_t*>(event);
    if (generic->evtype == XCB_PRESENT_COMPLETE_NOTIFY) {
        const auto* complete = reinterpret_cast<const xcb_present_complete_notify_event_t*>(event);
        s_x11Present->lastNewsNs = PlatformMonotonicNs();
        X11NoteClock(complete->msc, complete->ust);
        if (complete->kind == XCB_PRESENT_COMPLETE_KIND_NOTIFY_MSC) {
            if (complete->serial == s_x11Present->vblankSerial) {
                s_x11Present->vblankSerial = 0;
            }
            return;
        }
        const int done = ShmPendingFind(s_x11Present->pending, complete->serial);
        if (done < 0) {
            return;  // not a frame of ours (one from before the pixmaps were re-made)
        }
        // Drop every frame up to this one: an older one that was never reported is gone.
        X11PresentedFrame frame;
        ShmPendingTakeUpTo(s_x11Present->pending, done,
                           [&](const ShmPendingFrame& queued, bool last) {
                               if (last) {
                                   frame.outUs = queued.queuedUs;
                                   frame.keyUs = queued.keyUs;
                               }
                           });
        ++s_x11Present->completed;
        frame.msc = (long long)complete->msc;
        frame.ust = (long long)complete->ust;
        frame.mode = complete->mode == XCB_PRESENT_COMPLETE_MODE_FLIP   ? FrameLogMode::Flip
                     : complete->mode == XCB_PRESENT_COMPLETE_MODE_SKIP ? FrameLogMode::Skip
                                                                        : FrameLogMode::Copy;
        if (s_x11Present->hook) {
            s_x11Present->hook(frame);
        }
    } else if (generic->evtype == XCB_PRESENT_IDLE_NOTIFY) {
        const auto* idle = reinterpret_cast<const xcb_present_idle_notify_event_t*>(event);
        s_x11Present->lastNewsNs = PlatformMonotonicNs();
        for (int i = 0; i < kShmFrameCount; ++i) {
            if (s_x11Present->pixmaps[i].pixmap == idle->pixmap) {
                s_x11Present->ring.frames[i].busy = false;
            }
        }
    }
}

void X11DrainEvents() {
    while (xcb_generic_event_t* event =
               xcb_poll_for_special_event(s_x11Present->connection, s_x11Present->events)) {
        X11HandleEvent(event);
        std::free(event);
    }
}

// Other events that reading the connection took in (keys, window changes) wait in xcb's queue,
// where SDL does not look: its event pump asks Xlib's queue and the socket, which is empty by
// then. Xlib takes them over here, without a round trip, so SDL sees them at its next pump.
void X11HandOverEvents() {
    if (!xcb_connection_has_error(s_x11Present->connection)) {
        XEventsQueued(s_x11Present->display, QueuedAfterReading);
    }
}

// Handles Present events until done() holds or the limit has passed; sleeps in poll() on the
// connection meanwhile.
template <typename Done>
bool X11WaitUntil(Done done, long long limitNs) {
    xcb_flush(s_x11Present->connection);
    X11DrainEvents();
    const bool result = ShmFramesWaitUntil(done, limitNs, [](long long leftNs) {
        if (xcb_connection_has_error(s_x11Present->connection)) {
            return false;
        }
        pollfd socket = {xcb_get_file_descriptor(s_x11Present->connection), POLLIN, 0};
        poll(&socket, 1, int(std::max(1LL, leftNs / 1000000)));
        X11DrainEvents();
        return true;
    });
    X11HandOverEvents();
    return result;
}

int X11IdleBuffer() { return ShmFramesIdle(s_x11Present->ring); }

void X11FreeBuffers(bool connectionUsable) {
    for (int i = 0; i < kShmFrameCount; ++i) {
        X11Pixmap& pixmap = s_x11Present->pixmaps[i];
        if (connectionUsable && pixmap.pixmap) {
            X11Discard(xcb_free_pixmap_checked(s_x11Present->connection, pixmap.pixmap));
        }
        if (connectionUsable && pixmap.segment) {
            X11Discard(xcb_shm_detach_checked(s_x11Present->connection, pixmap.segment));
        }
        if (void* pixels = s_x11Present->ring.frames[i].pixels) {
            if (pixmap.sharing == X11Sharing::SysV) {
                shmdt(pixels);
            } else {
                munmap(pixels, pixmap.bytes);
            }
        }
        pixmap = X11Pixmap();
    }
    s_x11Present->ring = ShmFrameRing();
}

// The pixmap of the ring's frame i, of the window's depth, its memory shared with the server
// the way s_x11Present->sharing says; false when that fails. errorCode is the server's error,
// 0 where the memory could not be made here.
bool X11MakePixmap(int i, int width, int height, int* errorCode) {
    const size_t bytes = size_t(width) * size_t(height) * 4;
    X11Pixmap& buffer = s_x11Present->pixmaps[i];
    xcb_connection_t* connection = s_x11Present->connection;
    buffer.sharing = s_x11Present->sharing;
    *errorCode = 0;
    void* memory = nullptr;
    if (buffer.sharing == X11Sharing::PutImage) {
        memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        memory = memory == MAP_FAILED ? nullptr : memory;
    } else {
        buffer.segment = xcb_generate_id(connection);
        memory = buffer.sharing == X11Sharing::SysV
                     ? X11AttachSysV(connection, bytes, buffer.segment, errorCode)
                     : X11AttachFileDescriptor(connection, bytes, buffer.segment, errorCode);
        if (!memory) {
            buffer.segment = 0;
        }
    }
    if (!memory) {
        return false;
    }
    buffer.bytes = buffer.sharing == X11Sharing::SysV ? 0 : bytes;
    std::memset(memory, 0, bytes);
    s_x11Present->ring.frames[i].pixels = static_cast<uint32_t*>(memory);
    buffer.pixmap = xcb_generate_id(connection);
    const xcb_void_cookie_t made =
        buffer.sharing == X11Sharing::PutImage
            ? xcb_create_pixmap_checked(connection, s_x11Present->depth, buffer.pixmap,
                                        s_x11Present->window, uint16_t(width), uint16_t(height))
            : xcb_shm_create_pixmap_checked(connection, buffer.pixmap, s_x11Present->window,
                                            uint16_t(width), uint16_t(height), s_x11Present->depth,
                                            buffer.segment, 0);
    if (!X11Succeeded(made, errorCode)) {
        buffer.pixmap = 0;
        return false;
    }
    return true;
}

const char* X11SharingName(X11Sharing sharing) {
    switch (sharing) {
    case X11Sharing::FileDescriptor: return "shared memory passed as a file descriptor";
    case X11Sharing::SysV: return "SysV shared memory";
    case X11Sharing::PutImage: return "PutImage copies";
    }
    return "PutImage copies";
}

// Pixmaps of the window's size and depth, their memory shared the best way the server takes:
// a way it refuses gives way to the next for good, said once in the frame log. False, with the
// reason, when it refuses even pixmaps of its own.
bool X11MakeBuffers(int width, int height, Reason* reason) {
    for (;;) {
        int errorCode = 0;
        if (ShmFramesMake(s_x11Present->ring, width, height,
                          [&](int i) { return X11MakePixmap(i, width, height, &errorCode); })) {
            return true;
        }
        const X11Sharing refused = s_x11Present->sharing;
        X11FreeBuffers(true);
        if (refused == X11Sharing::PutImage) {
            return ReasonSet(reason, "the X server refused a %d x %d pixmap (X error %d)", width,
                             height, errorCode);
        }
        s_x11Present->sharing =
            refused == X11Sharing::FileDescriptor ? X11Sharing::SysV : X11Sharing::PutImage;
        char why[64] = "it could not be made here";
        if (errorCode) {
            std::snprintf(why, sizeof why, "X error %d", errorCode);
        }
        FrameLogNote("X Present, frames sent as %s: the X server refused %s (%s)",
                     X11SharingName(s_x11Present->sharing), X11SharingName(refused), why);
    }
}

// Copies the frame's memory into its pixmap, where the server shares none: in bands of rows
// that fit the longest request the server takes.
void X11PutImage(int chosen) {
    xcb_connection_t* connection = s_x11Present->connection;
    if (!s_x11Present->putImageGc) {
        s_x11Present->putImageGc = xcb_generate_id(connection);
        X11Discard(xcb_create_gc_checked(connection, s_x11Present->putImageGc, s_x11Present->window,
                                         0, nullptr));
    }
    const int width = s_x11Present->ring.width, height = s_x11Present->ring.height;
    const size_t rowBytes = size_t(width) * 4;
    const size_t requestBytes = size_t(xcb_get_maximum_request_length(connection)) * 4;
    const int band = int(std::max<size_t>(1, (requestBytes - 64) / rowBytes));
    const auto* pixels = reinterpret_cast<const uint8_t*>(s_x11Present->ring.frames[chosen].pixels);
    for (int top = 0; top < height; top += band) {
        const int rows = std::min(band, height - top);
        X11Discard(xcb_put_image_checked(
            connection, XCB_IMAGE_FORMAT_Z_PIXMAP, s_x11Present->pixmaps[chosen].pixmap,
            s_x11Present->putImageGc, uint16_t(width), uint16_t(rows), 0, int16_t(top), 0,
            s_x11Present->depth, uint32_t(rowBytes * size_t(rows)),
            pixels + rowBytes * size_t(top)));
    }
}

// The pixmaps follow the window's size (SDL keeps it up to date from the server's events);
// a change waits for the queued frames first. False, with the reason, when the server refuses
// new pixmaps.
bool X11FitBuffers(Reason* reason) {
    int width = 0, height = 0;
    SDL_GetWindowSize(s_x11Present->sdlWindow, &width, &height);
    if (width == s_x11Present->ring.width && height == s_x11Present->ring.height) {
        return true;
    }
    X11WaitUntil([] { return s_x11Present->pending.count == 0; }, kWaitLimitNs);
    X11FreeBuffers(true);
    s_x11Present->pending = ShmPendingFrames();
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) {
        return ReasonSet(reason, "the window is %d x %d", width, height);
    }
    return X11MakeBuffers(width, height, reason);
}

bool X11CheckServer(Reason* reason) {
    xcb_connection_t* connection = s_x11Present->connection;
    const xcb_query_extension_reply_t* present =
        xcb_get_extension_data(connection, &xcb_present_id);
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!present || !present->present) {
        ReasonSet(reason, "the X server has no Present extension");
        return false;
    }
    auto* version = xcb_present_query_version_reply(
        connection, xcb_present_query_version(connection, 1, 2), nullptr);
    const bool recent = version && (version->major_version > 1 || version->minor_version >= 2);
    if (!recent) {
        ReasonSet(reason, "the X server's Present is older than 1.2 (%u.%u)",
                  version ? version->major_version : 0, version ? version->minor_version : 0);
    }
    std::free(version);
    if (!recent) {
        return false;
    }
    // Without MIT-SHM's pixmaps the frames are copied in; without its 1.2, no descriptors.
    auto* shmVersion =
        shm && shm->present
            ? xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr)
            : nullptr;
    s_x11Present->sharing =
        !shmVersion || !shmVersion->shared_pixmaps || !X11ConnectionIsLocal(connection)
            ? X11Sharing::PutImage
        : shmVersion->major_version > 1 || shmVersion->minor_version >= 2
            ? X11Sharing::FileDescriptor
            : X11Sharing::SysV;
    std::free(shmVersion);
    s_x11Present->xwayland = X11ServerIsXwayland(connection, s_x11Present->window);
    auto* geometry = xcb_get_geometry_reply(
        connection, xcb_get_geometry(connection, s_x11Present->window), nullptr);
    auto* attributes = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, s_x11Present->window), nullptr);
    const bool fits = geometry && attributes && geometry->depth == 24 &&
                      X11VisualIsRgb32(connection, attributes->visual, geometry->depth);
    if (geometry) {
        s_x11Present->depth = geometry->depth;
    }
    if (!fits) {
        ReasonSet(reason, "the window's visual is not 24-bit 0xRRGGBB (depth %u)",
                  geometry ? geometry->depth : 0);
    }
    std::free(geometry);
    std::free(attributes);
    return fits;
}

// Presents the buffer at the refresh after the last one queued and notes it as pending.
void X11Queue(int chosen, long long keyUs) {
    const uint64_t target =
        std::max(s_x11Present->lastTargetMsc + 1, s_x11Present->lastCompletedMsc + 1);
    const uint32_t serial = s_x11Present->nextSerial++;
    X11Discard(xcb_present_pixmap_checked(
        s_x11Present->connection, s_x11Present->window, s_x11Present->pixmaps[chosen].pixmap,
        serial, 0, 0, 0, 0, 0, 0, 0, XCB_PRESENT_OPTION_NONE, target, 0, 0, 0, nullptr));
    s_x11Present->ring.frames[chosen].busy = true;
    s_x11Present->lastTargetMsc = target;
    ShmPendingFrame forgotten;  // never reported
    ShmPendingAdd(s_x11Present->pending, {serial, PlatformMonotonicNs() / 1000, keyUs},
                  kShmFrameCount + 1, &forgotten);
}

}  // namespace

bool X11PresentOpen(SDL_Window* window, X11PresentedHook hook, Reason* reason) {
    X11PresentClose(true);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        ReasonSet(reason, "the window is not an X11 window");
        return false;
    }
    *s_x11Present = X11Present();
    s_x11Present->sdlWindow = window;
    s_x11Present->display = info.info.x11.display;
    s_x11Present->connection = XGetXCBConnection(info.info.x11.display);
    s_x11Present->window = xcb_window_t(info.info.x11.window);
    if (!s_x11Present->connection || xcb_connection_has_error(s_x11Present->connection)) {
        ReasonSet(reason, "no xcb connection under SDL's display");
        *s_x11Present = X11Present();
        return false;
    }
    if (!X11CheckServer(reason)) {
        *s_x11Present = X11Present();
        return false;
    }
    s_x11Present->eventId = xcb_generate_id(s_x11Present->connection);
    s_x11Present->events = xcb_register_for_special_xge(s_x11Present->connection, &xcb_present_id,
                                                        s_x11Present->eventId, nullptr);
    const bool selected =
        s_x11Present->events &&
        X11Succeeded(xcb_present_select_input_checked(
            s_x11Present->connection, s_x11Present->eventId, s_x11Present->window,
            XCB_PRESENT_EVENT_MASK_COMPLETE_NOTIFY | XCB_PRESENT_EVENT_MASK_IDLE_NOTIFY));
    if (!selected) {
        ReasonSet(reason, "the X server refused Present events for the window");
        if (s_x11Present->events) {
            xcb_unregister_for_special_event(s_x11Present->connection, s_x11Present->events);
        }
        *s_x11Present = X11Present();
        return false;
    }
    s_x11Present->hook = hook;
    s_x11Present->open = true;
    s_x11Present->lastNewsNs = PlatformMonotonicNs();
    return true;
}

void X11PresentClose(bool connectionUsable) {
    if (!s_x11Present->open) {
        return;
    }
    connectionUsable = connectionUsable && !xcb_connection_has_error(s_x11Present->connection);
    if (connectionUsable) {
        X11Discard(xcb_present_select_input_checked(s_x11Present->connection, s_x11Present->eventId,
                                                    s_x11Present->window,
                                                    XCB_PRESENT_EVENT_MASK_NO_EVENT));
    }
    X11FreeBuffers(connectionUsable);
    if (connectionUsable) {
        xcb_flush(s_x11Present->connection);
    }
    xcb_unregister_for_special_event(s_x11Present->connection, s_x11Present->events);
    *s_x11Present = X11Present();
}

bool X11PresentIsOpen() { return s_x11Present->open; }

uint32_t* X11PresentFrameMemory(int width, int height) {
    if (s_x11Present->open && s_x11Present->refused.empty() && X11FitBuffers(nullptr)) {
        X11DrainEvents();  // pixmaps the server has let go of since
        X11HandOverEvents();
        return ShmFramesLend(s_x11Present->ring, width, height);
    }
    s_x11Present->ring.lent = -1;
    return nullptr;
}

bool X11PresentShow(const uint32_t* pixels, int width, int height, int pitchBytes, long long keyUs,
                    Reason* refused) {
    if (!s_x11Present->open) {
        return false;
    }
    Reason why;
    if (!s_x11Present->refused.empty() || (s_x11Present->ring.lent < 0 && !X11FitBuffers(&why))) {
        // Pixmaps refused once are refused for good: the caller shows frames another way.
        if (s_x11Present->refused.empty()) {
            s_x11Present->refused =
                why.text.empty() ? "the X server refused the frames' pixmaps" : why.text;
        }
        return ReasonSet(refused, "%s", s_x11Present->refused.c_str());
    }
    if (!s_x11Present->clockKnown) {
        // The first frame's target needs the clock: ask for the current refresh.
        s_x11Present->vblankSerial = s_x11Present->nextSerial++;
        X11Discard(xcb_present_notify_msc_checked(s_x11Present->connection, s_x11Present->window,
                                                  s_x11Present->vblankSerial, 0, 0, 0));
        if (!X11WaitUntil([] { return s_x11Present->clockKnown; }, kWaitLimitNs * 4)) {
            return false;
        }
    }
    const int lent = s_x11Present->ring.lent;
    if (lent < 0 || pixels != s_x11Present->ring.frames[lent].pixels) {
        X11WaitUntil([] { return X11IdleBuffer() >= 0; }, kWaitLimitNs);
    }
    const int chosen = ShmFramesTake(s_x11Present->ring, pixels, width, height, pitchBytes);
    if (chosen >= 0) {
        if (s_x11Present->pixmaps[chosen].sharing == X11Sharing::PutImage) {
            X11PutImage(chosen);
        }
        X11Queue(chosen, keyUs);
    }
    X11WaitUntil(
        [] { return s_x11Present->pending.count < kX11FramesInFlight && X11IdleBuffer() >= 0; },
        kWaitLimitNs);
    if (xcb_connection_has_error(s_x11Present->connection)) {
        return false;
    }
    return PlatformMonotonicNs() - s_x11Present->lastNewsNs < kSilenceLimitNs;
}

bool X11PresentWaitForVerticalBlank() {
    if (!s_x11Present->open) {
        return false;
    }
    s_x11Present->vblankSerial = s_x11Present->nextSerial++;
    X11Discard(xcb_present_notify_msc_checked(s_x11Present->connection, s_x11Present->window,
                                              s_x11Present->vblankSerial,
                                              s_x11Present->lastCompletedMsc + 1, 0, 0));
    return X11WaitUntil([] { return s_x11Present->vblankSerial == 0; }, kWaitLimitNs);
}

long long X11PresentRefreshNs() { return s_x11Present->refreshNs; }

bool X11PresentOnXwayland() { return s_x11Present->open && s_x11Present->xwayland; }

long long X11PresentCompletedFrames() { return s_x11Present->completed; }
