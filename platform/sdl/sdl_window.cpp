// SPDX-License-Identifier: MIT
// SDL's video and its window (see sdl_window.h): the events SDL reports become window
// messages, and the window surface shows frames, held back to the refresh rate the display
// reports since sending it to the server does not wait for the retrace.
// LIMITATIONS: the display keeps its resolution and format (full screen is the desktop's size,
// 32 bits only); only the keys the program can use get a virtual-key code.
#include "platform/sdl/sdl_window.h"

#include "platform/diagnostics.h"
#include "platform/frames/backend_table.h"
#include "platform/frames/display_reach.h"
#include "platform/frames/frame_log.h"
#include "platform/frames/refresh_timer.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"
#include "platform/sdl/sdl_displays.h"
#include "platform/stderr_capture.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// What paces SDL's renderer off X11, where the window surface is a texture behind it.
enum class SdlRendererPacing { Timer, Compositor, OwnCost };

struct SdlScreen {
    bool videoReady = false;  // SDL_INIT_VIDEO done
    bool onX11 = false;       // SDL's video driver is x11
    SDL_Window* window = nullptr;
    Uint32 windowId = 0;
    bool cursorVisible = true;                    // applied again whenever video is (re)initialised
    long long framePeriodNs = 1000000000LL / 60;  // one refresh of the window's display
    RefreshTimer timer;
    bool displayPaces = false;         // the last surface update itself waited for the display
    const void* lentPixels = nullptr;  // memory lent to the open frame (SdlSurfaceBeginFrame)
    long long keyPumpedUs = 0;         // when the first key press since the last frame came in
    SdlRendererPacing rendererPacing = SdlRendererPacing::Timer;
    int rendererChangeSeen = 0;                // updates in a row that were paced otherwise
    long long (*refreshSourceNs)() = nullptr;  // the backend's own rate, before SDL's
};

PlatformRecord<SdlScreen> s_sdl(PlatformResetOrder::Backend);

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
    if (event.windowID != s_sdl->windowId) {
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
        if (down && s_sdl->keyPumpedUs == 0) {
            s_sdl->keyPumpedUs = PlatformMonotonicNs() / 1000;
        }
        PlatformPostKey(virtualKey, down, event.key.repeat != 0);
        break;
    }
    default: break;
    }
}

// ---- Presentation -----------------------------------------------------------------------------

// The refresh interval of the display the window is on, as the backend's source (where it says
// a rate of 24 to 500 Hz) or else SDL reports it; 60 Hz when it says nothing or a rate outside
// 24 to 500 Hz.
void SdlReadRefreshRate() {
    const int display = s_sdl->window ? std::max(SDL_GetWindowDisplayIndex(s_sdl->window), 0) : 0;
    const long long sourceNs = s_sdl->refreshSourceNs ? s_sdl->refreshSourceNs() : 0;
    if (sourceNs >= 1000000000LL / 500 && sourceNs <= 1000000000LL / 24) {
        s_sdl->framePeriodNs = sourceNs;
        FrameLogPacedTo(s_sdl->framePeriodNs);
        return;
    }
    SDL_DisplayMode mode;
    int rate = 0;
    if (SDL_GetDesktopDisplayMode(display, &mode) == 0) {
        rate = mode.refresh_rate;
    }
    if (rate < 24 || rate > 500) {
        rate = 60;
    }
    s_sdl->framePeriodNs = 1000000000LL / rate;
    FrameLogPacedTo(s_sdl->framePeriodNs);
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

long long SdlProcessCpuNs() {
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Off X11, SDL's window surface is a texture behind SDL's renderer (OpenGL). Whether the update
// that began at startNs (monotonic) and startCpuNs (this process's CPU time) waited for the
// compositor rather than worked; the frame log's "#" line is told whenever what paces the frames
// changes: the update's own cost when it takes over a refresh, else the compositor, else the
// timer.
bool SdlRendererWaited(long long startNs, long long startCpuNs, long long periodNs) {
    const long long wallNs = PlatformMonotonicNs() - startNs;
    const long long cpuNs = SdlProcessCpuNs() - startCpuNs;
    const bool waited = wallNs - cpuNs > periodNs / 4;
    const SdlRendererPacing paced = wallNs > periodNs ? SdlRendererPacing::OwnCost
                                    : waited          ? SdlRendererPacing::Compositor
                                                      : SdlRendererPacing::Timer;
    // A change is told once it has held for half a second's worth of updates.
    s_sdl->rendererChangeSeen = paced == s_sdl->rendererPacing ? 0 : s_sdl->rendererChangeSeen + 1;
    if (s_sdl->rendererChangeSeen >= 30) {
        s_sdl->rendererPacing = paced;
        s_sdl->rendererChangeSeen = 0;
        if (paced == SdlRendererPacing::Compositor) {
            FrameLogNote("window surface, paced by SDL's renderer waiting for the compositor");
        } else if (paced == SdlRendererPacing::OwnCost) {
            FrameLogNote(
                "window surface, paced by SDL's renderer's own cost: %lld us an update, "
                "over a refresh",
                wallNs / 1000);
        } else {
            FrameLogNote("window surface, timer-paced");
        }
    }
    return waited;
}

// ---- The display's fitness ----------------------------------------------------------------

// Whether SDL's video came up on something a person can see, and in colours the frames can
// be shown in. Without a reachable display SDL settles for drivers that draw into memory only
// (offscreen, dummy), where the program would run unseen for ever; and on an indexed-colour
// screen (8 bits) its window surface cannot take 32-bit frames, so nothing would be drawn.
bool SdlCheckDisplay(Reason* reason, int (*screenDepth)()) {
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
                             "%s shows %d bits per pixel; brisvane needs 15 to 24 bits per pixel",
                             name, bits);
        }
        if (const int depth = SDL_strcasecmp(driver, "x11") == 0 && screenDepth ? screenDepth() : 0;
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
                         "needs 15 to 24 bits per pixel",
                         name);
    }
    return true;
}

}  // namespace

// ---- SDL's video and window -------------------------------------------------------------------

bool SdlVideoOpen(Reason* reason, int (*screenDepth)()) {
    if (s_sdl->videoReady) {
        return true;
    }
    // Quitting on the last window's close is the program's job.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A backend passed its display over to SDL's own driver for it.
    if (BackendPassedOverDriver()[0]) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, BackendPassedOverDriver());
    }
    // Xlib writes an X server's refusal on standard error, once for each of SDL's tries: kept
    // off it, its first line is the reason. What comes out while SDL's video does start is
    // passed on.
    bool started = false;
    const std::string said =
        CaptureStandardError([&] { started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; });
    if (started && !said.empty()) {
        PlatformErrorText(said.c_str());
    }
    if (!started) {
        const char* display = std::getenv("DISPLAY");
        const std::string refusal = FirstLineOf(said);
        if (display && *display && !refusal.empty()) {
            ReasonSet(reason, "the X server of the display %s refused the connection: %s", display,
                      refusal.c_str());
        } else {
            DisplayUnreachableReason(reason, nullptr, SDL_GetError());
        }
        return false;
    }
    if (!SdlCheckDisplay(reason, screenDepth)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    s_sdl->videoReady = true;
    // On X11 the window surface is written by the CPU and sent to the server as it is; SDL's
    // default of putting it behind an OpenGL texture costs a software-rendered GL pipeline per
    // frame on displays without a GPU. Elsewhere (Wayland) that texture is the only window
    // surface SDL has, and its renderer waits for the compositor's frame.
    const char* driver = SDL_GetCurrentVideoDriver();
    s_sdl->onX11 = driver && std::strcmp(driver, "x11") == 0;
    if (s_sdl->onX11) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    } else {
        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
    }
    SDL_ShowCursor(s_sdl->cursorVisible ? SDL_ENABLE : SDL_DISABLE);
    return true;
}

const char* SdlVideoDriver() { return s_sdl->videoReady ? SDL_GetCurrentVideoDriver() : nullptr; }

void SdlScreenSize(int* width, int* height) {
    SDL_DisplayMode mode;
    if (s_sdl->videoReady && SDL_GetDesktopDisplayMode(SdlChosenDisplay(), &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
    }
    // The size is asked for whenever a flipping chain is made: the timer's pace follows the
    // rate the display reports for each new one.
    SdlReadRefreshRate();
}

bool SdlWindowCreate(int width, int height, const char* title) {
    SdlWindowDestroy();
    width = std::max(width, 1);
    height = std::max(height, 1);
    int x = 0, y = 0;
    SdlWindowPlaceOnChosenDisplay(width, height, &x, &y);
    s_sdl->window = SDL_CreateWindow(title ? title : "", x, y, width, height, SDL_WINDOW_HIDDEN);
    if (!s_sdl->window) {
        return false;
    }
    s_sdl->windowId = SDL_GetWindowID(s_sdl->window);
    SdlReadRefreshRate();
    return true;
}

bool SdlWindowCreateFrom(unsigned long native, Reason* reason) {
    SdlWindowDestroy();
    s_sdl->window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(native));
    if (!s_sdl->window) {
        return ReasonSet(reason, "SDL cannot draw in the window 0x%lx: %s", native, SDL_GetError());
    }
    s_sdl->windowId = SDL_GetWindowID(s_sdl->window);
    SdlReadRefreshRate();
    return true;
}

void SdlWindowDestroy() {
    s_sdl->lentPixels = nullptr;
    if (s_sdl->window) {
        SDL_DestroyWindow(s_sdl->window);
    }
    s_sdl->window = nullptr;
    s_sdl->windowId = 0;
}

SDL_Window* SdlWindow() { return s_sdl->window; }

void SdlWindowShow() {
    if (!s_sdl->window) {
        return;
    }
    SDL_ShowWindow(s_sdl->window);
    SDL_RaiseWindow(s_sdl->window);
}

bool SdlWindowSetFullscreen(bool fullscreen, Reason* reason) {
    if (!s_sdl->window) {
        return ReasonSet(reason, "there is no window to show frames in");
    }
    if (SDL_SetWindowFullscreen(s_sdl->window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) !=
        0) {
        return ReasonSet(reason, "the window cannot cover the screen: %s", SDL_GetError());
    }
    if (fullscreen) {
        SdlMoveToChosenDisplayOrigin(s_sdl->window);
    }
    SdlReadRefreshRate();
    return true;
}

bool SdlPumpEvents() {
    if (!s_sdl->videoReady) {
        return true;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        SdlHandleEvent(event);
    }
    return true;
}

void SdlShowCursor(bool visible) {
    s_sdl->cursorVisible = visible;
    if (s_sdl->videoReady) {
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    }
}

long long SdlTakeKeyTime() {
    const long long came = s_sdl->keyPumpedUs;
    s_sdl->keyPumpedUs = 0;
    return came;
}

long long SdlReportedRefreshNs() { return s_sdl->framePeriodNs; }

void SdlReadRefreshFrom(long long (*sourceNs)()) {
    s_sdl->refreshSourceNs = sourceNs;
    SdlReadRefreshRate();
}

void SdlWaitForNextRefresh() {
    RefreshTimerWait(&s_sdl->timer, s_sdl->framePeriodNs, s_sdl->displayPaces);
}

// ---- The window surface -----------------------------------------------------------------------

bool SdlSurfaceCheck(Reason* reason) {
    // Asking for the window surface may make it anew, freeing one lent to an open frame.
    if (!s_sdl->lentPixels && !SDL_GetWindowSurface(s_sdl->window)) {
        return ReasonSet(reason, "the window has no surface to show frames in: %s", SDL_GetError());
    }
    return true;
}

uint32_t* SdlSurfaceBeginFrame(int width, int height) {
    s_sdl->lentPixels = nullptr;
    if (!s_sdl->window) {
        return nullptr;
    }
    SDL_Surface* surface = SDL_GetWindowSurface(s_sdl->window);
    if (!surface || surface->w != width || surface->h != height || surface->pitch != width * 4 ||
        surface->format->format != SDL_PIXELFORMAT_RGB888 || SDL_MUSTLOCK(surface)) {
        return nullptr;
    }
    s_sdl->lentPixels = surface->pixels;
    return static_cast<uint32_t*>(surface->pixels);
}

// The window surface stays as it is: the next frame may be lent it again.
void SdlSurfaceEndFrame() { s_sdl->lentPixels = nullptr; }

void SdlSurfacePresent(const uint32_t* pixels, int width, int height, int pitchBytes,
                       long long keyUs) {
    // A frame drawn in the window surface needs no copy. If SDL has re-made the surface since
    // (a size change), that memory is gone: the frame is not shown, and nothing reads it.
    const bool drawnInPlace = pixels && pixels == s_sdl->lentPixels;
    s_sdl->lentPixels = nullptr;
    SDL_Surface* surface = nullptr;
    if (s_sdl->window) {
        surface = SDL_GetWindowSurface(s_sdl->window);  // re-made by SDL after a size change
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
        const long long start = PlatformMonotonicNs(), startCpu = SdlProcessCpuNs();
        SDL_UpdateWindowSurface(s_sdl->window);
        // Off X11 the update goes through SDL's renderer, which may wait for the compositor.
        s_sdl->displayPaces =
            !s_sdl->onX11 && SdlRendererWaited(start, startCpu, s_sdl->framePeriodNs);
        FrameLogFrame frame;
        frame.outUs = PlatformMonotonicNs() / 1000;
        frame.keyUs = keyUs;
        FrameLogWrite(frame);
    }
}
