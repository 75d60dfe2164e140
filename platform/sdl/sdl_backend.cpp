// SPDX-License-Identifier: MIT
// The real display behind platform/backend.h: one SDL2 window (X11, or Wayland where the program's
// own Wayland window, wayland_backend.h, cannot be had), its events turned into window messages,
// frames shown at the display's vertical blank through X Present (x11_present.h) or else through
// the window surface paced to the refresh rate, and SDL's own message box. A lost X server ends
// the process (x11_connection.h).
// LIMITATIONS: the display keeps its resolution and format (full screen is the desktop's size,
// 32 bits only); SDL's box runs its own loop, so queued messages wait until it is dismissed;
// only the keys the program can use get a virtual-key code.
#include "platform/backend.h"
#include "platform/platform_shared.h"

#include "platform/display_reach.h"
#include "platform/frame_log.h"
#include "platform/sdl/sdl_displays.h"
#include "platform/sdl/sdl_video_start.h"
#include "platform/wayland/wayland_backend.h"
#include "platform/wayland/wayland_present.h"
#include "platform/wayland/wayland_window.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_present.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

struct SdlScreen {
    bool videoReady = false;  // SDL_INIT_VIDEO done
    SDL_Window* window = nullptr;
    Uint32 windowId = 0;
    bool cursorVisible = true;                    // applied again whenever video is (re)initialised
    long long framePeriodNs = 1000000000LL / 60;  // one refresh of the window's display
    long long nextDeadlineNs = 0;      // monotonic time the next frame is due; 0 before the first
    bool onX11 = false;                // SDL's video driver is x11
    bool onWayland = false;            // the program's own Wayland window; SDL's video unused
    char sdlWaylandWhy[140] = "";      // why SDL's Wayland driver shows the frames instead
    bool displayPaces = false;         // the last surface update itself waited for the display
    const void* lentPixels = nullptr;  // memory lent to the open frame (BackendBeginFrame)
    long long keyPumpedUs = 0;         // when the first key press since the last frame came in
    long long presentRetryNs = 0;      // when Present is tried again after it stalled; 0: not due
};

// How often Present is tried again while the window surface stands in for it after a stall.
constexpr long long kPresentRetryNs = 1000000000LL;

SdlScreen s_sdl;

// The Xlib connection behind an SDL window, null when it is not an X11 one.
Display* SdlX11Display(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    return info.info.x11.display;
}

// ---- Keys -------------------------------------------------------------------------------------

// The virtual-key code of an SDL key, 0 for keys the program has no code for. Letters follow
// the keyboard layout, as virtual keys do; on layouts without Latin letters, and for the digit
// row, the key's position decides.
WPARAM SdlTranslateKey(const SDL_Keysym& key) {
    const SDL_Scancode code = key.scancode;
    if (key.sym >= SDLK_a && key.sym <= SDLK_z) {
        return 'A' + (key.sym - SDLK_a);
    }
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        return 'A' + (code - SDL_SCANCODE_A);
    }
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
        return '1' + (code - SDL_SCANCODE_1);
    }
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) {
        return VK_F1 + (code - SDL_SCANCODE_F1);
    }
    switch (code) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT: return VK_SHIFT;
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL: return VK_CONTROL;
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT: return VK_MENU;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return VK_RETURN;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    default: return 0;
    }
}

// ---- Events -----------------------------------------------------------------------------------

void SdlHandleWindowEvent(const SDL_WindowEvent& event) {
    if (event.windowID != s_sdl.windowId) {
        return;
    }
    switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED: PlatformPostNative(WM_ACTIVATE, WA_ACTIVE, 0); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: PlatformPostNative(WM_ACTIVATE, WA_INACTIVE, 0); break;
    case SDL_WINDOWEVENT_MOVED:
        PlatformPostNative(WM_MOVE, 0, MAKELPARAM(event.data1, event.data2));
        break;
    case SDL_WINDOWEVENT_RESIZED:  // one change comes as both; the repeat is dropped when posted
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        PlatformPostNative(WM_SIZE, SIZE_RESTORED, MAKELPARAM(event.data1, event.data2));
        break;
    case SDL_WINDOWEVENT_CLOSE: PlatformPostNative(WM_CLOSE, 0, 0); break;
    default: break;
    }
}

void SdlHandleEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_WINDOWEVENT: SdlHandleWindowEvent(event.window); break;
    case SDL_QUIT: PlatformPostNative(WM_CLOSE, 0, 0); break;  // a signal asked the program to end
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const WPARAM virtualKey = SdlTranslateKey(event.key.keysym);
        if (virtualKey == 0) {
            break;
        }
        const bool down = event.type == SDL_KEYDOWN;
        if (down && s_sdl.keyPumpedUs == 0) {
            s_sdl.keyPumpedUs = PlatformMonotonicNs() / 1000;
        }
        PlatformPostKey(virtualKey, down, event.key.repeat != 0);
        break;
    }
    default: break;
    }
}

// ---- Presentation -----------------------------------------------------------------------------

// The refresh interval of the display the window is on, as the display reports it; 60 Hz when
// it says nothing or a rate outside 24 to 500 Hz.
void SdlReadRefreshRate() {
    const int display = s_sdl.window ? std::max(SDL_GetWindowDisplayIndex(s_sdl.window), 0) : 0;
    SDL_DisplayMode mode;
    int rate = 0;
    if (SDL_GetDesktopDisplayMode(display, &mode) == 0) {
        rate = mode.refresh_rate;
    }
    if (rate < 24 || rate > 500) {
        rate = 60;
    }
    s_sdl.framePeriodNs = 1000000000LL / rate;
    FrameLogPacedTo(s_sdl.framePeriodNs);
}

// Sleeps until the next refresh slot of the cadence. A late frame goes out at the first slot
// after it is ready, as a display would show it, so the frames after it are never hurried.
void SdlWaitForNextRefresh() {
    const long long now = PlatformMonotonicNs();
    const long long period = s_sdl.framePeriodNs;
    if (s_sdl.nextDeadlineNs == 0 || s_sdl.displayPaces) {
        s_sdl.nextDeadlineNs = now;  // the display's own wait keeps the cadence
    } else if (now > s_sdl.nextDeadlineNs) {
        s_sdl.nextDeadlineNs += (now - s_sdl.nextDeadlineNs + period - 1) / period * period;
    }
    PlatformSleepUntilNs(s_sdl.nextDeadlineNs);
    s_sdl.nextDeadlineNs += period;
}

// Whether the window's server can show frames through Present; the reason it cannot goes to
// the frame log. BRISVANE_PRESENT=0 keeps to the window surface.
void SdlChoosePresentation() {
    if (X11PresentIsOpen() || !s_sdl.window) {
        return;
    }
    const char* wanted = std::getenv("BRISVANE_PRESENT");
    if (s_sdl.sdlWaylandWhy[0] || (wanted && std::strcmp(wanted, "0") == 0)) {
        FrameLogNote("window surface, timer-paced: %s",
                     s_sdl.sdlWaylandWhy[0] ? s_sdl.sdlWaylandWhy : "BRISVANE_PRESENT=0");
        return;
    }
    Reason reason;
    if (X11PresentOpen(s_sdl.window, FrameLogWrite, &reason)) {
        FrameLogNote("X Present, %s",
                     kX11FramesInFlight == 2 ? "2 frames in flight" : "frames in flight");
    } else {
        FrameLogNote("window surface, timer-paced: %s", reason.text.c_str());
    }
}

// Present again after it stopped completing frames (the server was stopped for a while, or
// slow to start): it comes back once frames complete, else the next try is a second later.
void SdlRetryPresent() {
    if (X11PresentOpen(s_sdl.window, FrameLogWrite, nullptr)) {
        s_sdl.presentRetryNs = 0;
        FrameLogNote("X Present, %s", "frames complete again");
    } else {
        s_sdl.presentRetryNs = PlatformMonotonicNs() + kPresentRetryNs;
    }
}

// Copies the frame into the window surface from its top-left corner; whatever of the window
// the frame does not reach is black.
void SdlCopyFrame(SDL_Surface* surface, const uint32_t* pixels, int width, int height,
                  int pitchBytes) {
    const int columns = std::min(width, surface->w);
    const int rows = std::min(height, surface->h);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) {
        return;
    }
    auto* target = static_cast<uint8_t*>(surface->pixels);
    const auto* source = reinterpret_cast<const uint8_t*>(pixels);
    if (columns > 0 && rows > 0) {
        if (surface->format->format == SDL_PIXELFORMAT_RGB888) {
            for (int row = 0; row < rows; ++row) {
                std::memcpy(target + size_t(row) * surface->pitch,
                            source + size_t(row) * pitchBytes, size_t(columns) * 4);
            }
        } else {
            SDL_ConvertPixels(columns, rows, SDL_PIXELFORMAT_RGB888, source, pitchBytes,
                              surface->format->format, target, surface->pitch);
        }
    }
    if (SDL_MUSTLOCK(surface)) {
        SDL_UnlockSurface(surface);
    }
    const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
    if (columns < surface->w) {
        const SDL_Rect right = {std::max(columns, 0), 0, surface->w - std::max(columns, 0),
                                surface->h};
        SDL_FillRect(surface, &right, black);
    }
    if (rows < surface->h) {
        const SDL_Rect below = {0, std::max(rows, 0), surface->w, surface->h - std::max(rows, 0)};
        SDL_FillRect(surface, &below, black);
    }
}

// ---- The display's fitness ----------------------------------------------------------------

// Whether SDL's video came up on something a person can see, and in colours the frames can
// be shown in. Without a reachable display SDL settles for drivers that draw into memory only
// (offscreen, dummy), where the program would run unseen for ever; and on an indexed-colour
// screen (8 bits) its window surface cannot take 32-bit frames, so nothing would be drawn.
bool SdlCheckDisplay(Reason* reason) {
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* shown[] = {"x11", "wayland", "kmsdrm"};
    bool real = false;
    for (const char* name : shown) {
        real = real || (driver && SDL_strcasecmp(driver, name) == 0);
    }
    if (!real) {
        DisplayUnreachableReason(reason, driver, SDL_GetError());
        return false;
    }
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(SdlChosenDisplay(), &mode) == 0 &&
        (SDL_ISPIXELFORMAT_INDEXED(mode.format) || SDL_BITSPERPIXEL(mode.format) < 15)) {
        char name[160];
        DisplayName(name, sizeof(name), driver);
        const int bits = int(SDL_BITSPERPIXEL(mode.format));
        if (bits > 0) {
            return ReasonSet(reason,
                             "%s shows %d bits per pixel; brisvane needs 15 bits per pixel or more",
                             name, bits);
        }
        if (const int depth = SDL_strcasecmp(driver, "x11") == 0 ? X11ScreenDepth() : 0;
            depth > 24) {
            // Nor for deeper screens, such as 30 bits of colour.
            return ReasonSet(reason,
                             "%s shows %d bits per pixel, in a format SDL cannot draw in; "
                             "brisvane needs 15 to 24 bits per pixel",
                             name, depth);
        }
        // SDL has no name for palette screens it cannot draw on.
        return ReasonSet(reason,
                         "%s shows a palette of colours (as at 8 bits per pixel); brisvane "
                         "needs 15 bits per pixel or more",
                         name);
    }
    return true;
}

}  // namespace

// ---- The backend operations -----------------------------------------------------------------

bool BackendOpenDisplay(Reason* reason) {
    if (s_sdl.videoReady) {
        return true;
    }
    Reason route;
    switch (WaylandChooseRoute(&route)) {
    case WaylandRoute::Native:
        WaylandShowCursor(s_sdl.cursorVisible);
        return s_sdl.onWayland = s_sdl.videoReady = true;
    case WaylandRoute::Refused: return ReasonSet(reason, "%s", route.text.c_str());
    case WaylandRoute::SdlWayland: SDL_SetHint(SDL_HINT_VIDEODRIVER, "wayland"); break;
    case WaylandRoute::NotWayland: break;
    }
    std::snprintf(s_sdl.sdlWaylandWhy, sizeof s_sdl.sdlWaylandWhy, "%s", route.text.c_str());
    // Quitting on the last window's close is the program's job.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (!SdlPrepareVideo(reason)) {
        return false;
    }
    X11WatchForLoss();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        DisplayUnreachableReason(reason, nullptr, SDL_GetError());
        return false;
    }
    if (!SdlCheckDisplay(reason)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    s_sdl.videoReady = true;
    // On X11 the window surface is written by the CPU and sent to the server as it is; SDL's
    // default of putting it behind an OpenGL texture costs a software-rendered GL pipeline per
    // frame on displays without a GPU. Elsewhere (Wayland) that texture is the only window
    // surface SDL has, and its renderer waits for the compositor's frame.
    const char* driver = SDL_GetCurrentVideoDriver();
    s_sdl.onX11 = driver && std::strcmp(driver, "x11") == 0;
    if (s_sdl.onX11) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    } else {
        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
    }
    SDL_ShowCursor(s_sdl.cursorVisible ? SDL_ENABLE : SDL_DISABLE);
    return true;
}

void BackendScreenSize(int* width, int* height) {
    *width = 0;
    *height = 0;
    if (!BackendOpenDisplay(nullptr)) {
        return;
    }
    SDL_DisplayMode mode;
    if (s_sdl.onWayland) {
        WaylandScreenSize(width, height);  // the output's current mode, which SDL would not follow
    } else if (SDL_GetDesktopDisplayMode(SdlChosenDisplay(), &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
    }
    // The size is asked for whenever a flipping chain is made: the fallback's pace follows the
    // rate the display reports for each new one.
    SdlReadRefreshRate();
}

bool BackendCreateWindow(int width, int height, const char* title) {
    if (!BackendOpenDisplay(nullptr)) {
        return false;
    }
    BackendDestroyWindow();
    if (s_sdl.onWayland) {
        return WaylandCreateWindow(width, height, title);
    }
    width = std::max(width, 1);
    height = std::max(height, 1);
    int x = 0, y = 0;
    SdlWindowPlaceOnChosenDisplay(width, height, &x, &y);
    s_sdl.window = SDL_CreateWindow(title ? title : "", x, y, width, height, SDL_WINDOW_HIDDEN);
    if (!s_sdl.window) {
        return false;
    }
    s_sdl.windowId = SDL_GetWindowID(s_sdl.window);
    SdlReadRefreshRate();
    X11StartHangUpWatch(SdlX11Display(s_sdl.window));
    return true;
}

void BackendDestroyWindow() {
    s_sdl.lentPixels = nullptr;
    s_sdl.presentRetryNs = 0;
    X11PresentClose(true);
    WaylandDestroyWindow();
    if (s_sdl.window) {
        SDL_DestroyWindow(s_sdl.window);
    }
    s_sdl.window = nullptr;
    s_sdl.windowId = 0;
}

void BackendShowWindow() {
    WaylandShowWindow();
    if (!s_sdl.window) {
        return;
    }
    SDL_ShowWindow(s_sdl.window);
    SDL_RaiseWindow(s_sdl.window);
}

bool BackendSetFullscreen(bool fullscreen, Reason* reason) {
    if (s_sdl.onWayland) {
        return WaylandBackendSetFullscreen(fullscreen, reason);
    }
    if (!s_sdl.window) {
        return ReasonSet(reason, "there is no window to show frames in");
    }
    if (SDL_SetWindowFullscreen(s_sdl.window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) !=
        0) {
        return ReasonSet(reason, "the window cannot cover the screen: %s", SDL_GetError());
    }
    if (fullscreen) {
        SdlMoveToChosenDisplayOrigin(s_sdl.window);
    }
    SdlReadRefreshRate();
    if (!fullscreen) {
        return true;
    }
    // A window that could never show a frame must not take the screen and run invisibly.
    SdlChoosePresentation();
    // Asking for the window surface may make it anew, freeing one lent to an open frame.
    if (!X11PresentIsOpen() && !s_sdl.lentPixels && !SDL_GetWindowSurface(s_sdl.window)) {
        return ReasonSet(reason, "the window has no surface to show frames in: %s", SDL_GetError());
    }
    return true;
}

bool BackendSupportsDepth(int bitsPerPixel) { return bitsPerPixel == 32; }

// A lost X display ends the process from the I/O error handler, so this always reports the
// connection as there.
bool BackendPumpEvents() {
    WaylandPumpEvents();
    if (!s_sdl.videoReady || s_sdl.onWayland) {
        return true;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        SdlHandleEvent(event);
    }
    return true;
}

uint32_t* BackendBeginFrame(int width, int height) {
    s_sdl.lentPixels = nullptr;
    if (s_sdl.onWayland || !s_sdl.window) {
        return s_sdl.onWayland ? WaylandPresentFrameMemory(width, height) : nullptr;
    }
    if (X11PresentIsOpen()) {
        uint32_t* memory = X11PresentFrameMemory(width, height);
        s_sdl.lentPixels = memory;
        return memory;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(s_sdl.window);
    if (!surface || surface->w != width || surface->h != height || surface->pitch != width * 4 ||
        surface->format->format != SDL_PIXELFORMAT_RGB888 || SDL_MUSTLOCK(surface)) {
        return nullptr;
    }
    s_sdl.lentPixels = surface->pixels;
    return static_cast<uint32_t*>(surface->pixels);
}

// The pixmap or window surface stays as it is: the next frame may be lent it again.
void BackendEndFrame() { s_sdl.lentPixels = nullptr; }

long long BackendNowNs() { return PlatformMonotonicNs(); }

void BackendSleepUntilNs(long long deadline) { PlatformSleepUntilNs(deadline); }

long long BackendRefreshIntervalNs() {
    if (s_sdl.onWayland) return WaylandBackendRefreshIntervalNs();
    const long long measured = X11PresentIsOpen() ? X11PresentRefreshNs() : 0;
    return measured > 0 ? measured : s_sdl.framePeriodNs;
}

void BackendWaitForVerticalBlank() {
    if (s_sdl.onWayland) {
        WaylandBackendWaitForVerticalBlank();
    } else if (!(X11PresentIsOpen() && X11PresentWaitForVerticalBlank())) {
        SdlWaitForNextRefresh();
    }
}

void BackendPresent(const uint32_t* pixels, int width, int height, int pitchBytes) {
    if (s_sdl.onWayland) return WaylandBackendPresent(pixels, width, height, pitchBytes);
    const long long keyUs = s_sdl.keyPumpedUs;
    s_sdl.keyPumpedUs = 0;
    if (s_sdl.presentRetryNs != 0 && s_sdl.window &&
        PlatformMonotonicNs() >= s_sdl.presentRetryNs) {
        SdlRetryPresent();
    }
    if (X11PresentIsOpen()) {
        const bool drawnInPixmap = pixels && pixels == s_sdl.lentPixels;
        s_sdl.lentPixels = nullptr;
        if (X11PresentShow(pixels, width, height, pitchBytes, keyUs)) {
            return;
        }
        // The server stopped completing frames: the window surface shows them from now on.
        X11PresentClose(true);
        FrameLogNote("window surface, timer-paced: %s", "Present stopped completing frames");
        s_sdl.presentRetryNs = PlatformMonotonicNs() + kPresentRetryNs;
        if (drawnInPixmap) {
            SdlWaitForNextRefresh();  // the pixels went with the pixmaps: this frame is lost
            return;
        }
    }
    // A frame drawn in the window surface needs no copy. If SDL has re-made the surface since
    // (a size change), that memory is gone: the frame is not shown, and nothing reads it.
    const bool drawnInPlace = pixels && pixels == s_sdl.lentPixels;
    s_sdl.lentPixels = nullptr;
    SDL_Surface* surface = nullptr;
    if (s_sdl.window) {
        surface = SDL_GetWindowSurface(s_sdl.window);  // re-made by SDL after a size change
    }
    if (surface && drawnInPlace && surface->pixels != pixels) {
        surface = nullptr;
    }
    if (surface && pixels && !drawnInPlace) {
        SdlCopyFrame(surface, pixels, width, height, pitchBytes);
    }
    // Sending the surface to the server does not wait for the retrace, so the frame is held
    // back to the refresh cadence instead; a present without a window is paced all the same,
    // so a main loop never spins.
    SdlWaitForNextRefresh();
    if (surface) {
        const long long start = PlatformMonotonicNs(), startCpu = WaylandProcessCpuNs();
        SDL_UpdateWindowSurface(s_sdl.window);
        // Off X11 the update goes through SDL's renderer, which may wait for the compositor.
        s_sdl.displayPaces =
            !s_sdl.onX11 && WaylandRendererWaited(start, startCpu, s_sdl.framePeriodNs);
        FrameLogFrame frame;
        frame.outUs = PlatformMonotonicNs() / 1000;
        frame.keyUs = keyUs;
        FrameLogWrite(frame);
    }
}

void BackendReport(const char* line) { std::fprintf(stderr, "%s\n", line); }

bool BackendMessageBox(const char* text, const char* caption, BackendBoxIcon icon, void (*)()) {
    // SDL's box runs its own loop until dismissed, so the program's queued messages wait.
    const Uint32 flags = icon == BackendBoxIcon::Error     ? SDL_MESSAGEBOX_ERROR
                         : icon == BackendBoxIcon::Warning ? SDL_MESSAGEBOX_WARNING
                                                           : SDL_MESSAGEBOX_INFORMATION;
    const bool shown =
        SdlShowQuietMessageBox(flags, caption ? caption : "", text ? text : "", s_sdl.window);
    X11CheckConnection(
        SdlX11Display(s_sdl.window));  // the display may have gone while the box was up
    return shown;
}

void BackendShowCursor(bool visible) {
    s_sdl.cursorVisible = visible;
    WaylandShowCursor(visible);
    if (s_sdl.videoReady && !s_sdl.onWayland) {
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }
}
