// SPDX-License-Identifier: MIT
// The X11 backend: SDL's X11 window and its input (sdl_window.h), frames shown at the server's
// vertical blank through X Present (x11_present.h), or through the window surface paced to the
// refresh rate where the server has no Present or it stops completing frames. A lost X server
// ends the process (x11_connection.h).
#include "platform/frames/backend_table.h"

#include "platform/frames/frame_log.h"
#include "platform/platform_shared.h"
#include "platform/sdl/sdl_displays.h"
#include "platform/sdl/sdl_window.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_given_window.h"
#include "platform/x11/x11_present.h"
#include "platform/x11/x11_probe.h"
#include "platform/x11/x11_screen.h"

#include <SDL_syswm.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/diagnostics.h"
#include "platform/platform_state.h"

namespace {

// How often Present is tried again while the window surface stands in for it after a stall.
constexpr long long kPresentRetryNs = 1000000000LL;

struct X11Backend {
    const void* lentPixels = nullptr;  // pixmap memory lent to the open frame
    long long presentRetryNs = 0;      // when Present is tried again after it stalled; 0: not due
    bool retrying = false;  // Present reopened after a stall, and no frame of it completed yet
    bool refused = false;   // the server takes no pixmaps for the frames: Present is not retried
    bool xwaylandSaid = false;  // standard error has heard that the server is Xwayland
};

PlatformRecord<X11Backend> s_x11Backend(PlatformResetOrder::Backend);

// What the frame log and its closing line say on Xwayland: Present's refreshes are Xwayland's
// own timer, and the compositor may take fewer frames from it than it completes.
constexpr const char* kXwaylandCaveat =
    "refreshes are Xwayland's clock: the compositor may show fewer frames";

// Present opened: the note says so, and on Xwayland what the log cannot see.
void X11NotePresent(const char* how) {
    if (!X11PresentOnXwayland()) {
        FrameLogCaveat("");
        FrameLogNote("X Present, %s", how);
        return;
    }
    FrameLogCaveat(kXwaylandCaveat);
    FrameLogNote("X Present, %s; %s", how, kXwaylandCaveat);
    if (!s_x11Backend->xwaylandSaid) {
        s_x11Backend->xwaylandSaid = true;
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        PlatformReport(ReportTopic::Display,
                       std::string("the X server is Xwayland, whose refreshes the Wayland "
                                   "compositor may not all show; native Wayland is used when "
                                   "WAYLAND_DISPLAY is set") +
                           (driver && *driver ? ", without SDL_VIDEODRIVER=x11" : ""));
    }
}

// The Xlib connection behind SDL's window, null when it is not an X11 one; its window in
// *xWindow where asked.
Display* X11WindowDisplay(Window* xWindow = nullptr) {
    SDL_Window* window = SdlWindow();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    if (xWindow) {
        *xWindow = info.info.x11.window;
    }
    return info.info.x11.display;
}

// The area the program covers (x11_screen.h), once SDL's video is up on X11; SDL's own idea of
// the desktop otherwise.
void X11ScreenSize(int* width, int* height) {
    SdlScreenSize(width, height);
    if (X11WindowGiven()) {
        X11GivenWindowSize(width, height);  // the given window is the program's screen
        return;
    }
    const X11Area area = X11ScreenArea();
    if (area.width > 0 && area.height > 0) {
        *width = area.width;
        *height = area.height;
    }
}

// The monitors of DISPLAY's screen, in RandR's order; SDL's displays where the server has no
// RandR 1.5. With several X screens each says which one it is on.
std::vector<BackendDisplay> X11ListDisplays() {
    const std::vector<X11Monitor>& monitors = X11ScreenMonitors();
    if (monitors.empty()) {
        return SdlListDisplays();
    }
    std::vector<BackendDisplay> displays;
    for (const X11Monitor& monitor : monitors) {
        BackendDisplay listed;
        listed.width = monitor.area.width;
        listed.height = monitor.area.height;
        listed.primary = monitor.primary;
        listed.where =
            "at " + std::to_string(monitor.area.x) + "," + std::to_string(monitor.area.y);
        if (X11ScreenCount() > 1) {
            listed.where += " on X screen " + std::to_string(X11ScreenNumber()) + " of " +
                            std::to_string(X11ScreenCount()) + " (DISPLAY names the screen)";
        }
        displays.push_back(listed);
    }
    return displays;
}

// The window is made on SDL's display of DISPLAY's screen (an X window cannot change screens),
// then put over the chosen monitor.
void X11ChooseDisplay(int index) {
    if (X11ScreenMonitors().empty()) {
        SdlChooseDisplay(index);
        return;
    }
    SdlChooseDisplay(X11ScreenFirstSdlDisplay());
    X11ScreenChoose(index);
}

// Puts the full-screen window over the area covered: SDL sizes it from its own idea of the
// desktop, which does not follow RandR, and leaves its place to a window manager where none
// may be.
void X11FitWindow() {
    Window xWindow = 0;
    Display* display = X11WindowDisplay(&xWindow);
    const X11Area area = X11ScreenArea();
    if (!display || area.width <= 0 || area.height <= 0) {
        return;
    }
    XMoveResizeWindow(display, xWindow, area.x, area.y, unsigned(area.width),
                      unsigned(area.height));
    XFlush(display);
}

// SDL's video on the X server, which must answer first: with an X display named (DISPLAY set,
// SDL_VIDEODRIVER unset) SDL is held to its x11 driver rather than trying the console and
// memory-only drivers after it. The Wayland backend, tried before, has already passed over a
// WAYLAND_DISPLAY that does not answer, or asked for SDL's wayland driver through the hint.
// SDL's video stays up when it came up on another driver, for the window-surface backend.
BackendOpened X11Open(Reason* reason) {
    const char* x11 = std::getenv("DISPLAY");
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (x11 && *x11 && !(chosen && *chosen) && !SDL_GetHint(SDL_HINT_VIDEODRIVER)) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    }
    switch (X11ProbeDisplay()) {
    case X11Reach::Silent:
        ReasonSet(reason, "the display %s does not answer", x11);
        return BackendOpened::Refused;
    case X11Reach::GivenUp:
        ReasonSet(reason, "asked to end while waiting for the display %s to answer", x11);
        return BackendOpened::Refused;
    default: break;
    }
    X11WatchForLoss();
    if (!SdlVideoOpen(reason, X11ScreenDepth)) {
        return BackendOpened::Refused;
    }
    const char* driver = SdlVideoDriver();
    if (!(driver && std::strcmp(driver, "x11") == 0)) {
        return BackendOpened::NotHere;
    }
    // SDL puts windows on screen 0 whatever screen DISPLAY names: the window is made on SDL's
    // display of that screen instead, which SDL keeps to where part of that screen lies on no
    // earlier one (sdl_displays.h).
    X11ScreenOpen();
    SdlChooseDisplay(X11ScreenFirstSdlDisplay());
    // SDL 2.26 keeps the rate a mode had before RandR changed it: RandR's own is read.
    SdlReadRefreshFrom(X11ScreenRefreshNs);
    return BackendOpened::Yes;
}

void X11DestroyWindow() {
    X11ScreenWatchWindow(0);  // the program's own destruction is not another program's
    *s_x11Backend = X11Backend();
    X11PresentClose(true);
    SdlWindowDestroy();
    X11ScreenDestroyMadeWindow();
}

// What SDL asks of the windows it makes itself, so that the window made for it is one of them.
constexpr long kX11OwnWindowEvents = FocusChangeMask | EnterWindowMask | LeaveWindowMask |
                                     ExposureMask | ButtonPressMask | ButtonReleaseMask |
                                     PointerMotionMask | KeyPressMask | KeyReleaseMask |
                                     PropertyChangeMask | StructureNotifyMask | KeymapStateMask;

// SDL makes its windows on the first X screen whatever DISPLAY names, and on the SDL display
// whose bounds hold the window's centre: a later screen, which starts at 0,0 as the first does,
// is reached only where part of it lies on no earlier one. On such a screen the window is made
// on the screen's own root over the program's connection (x11_screen.h), and SDL draws in it as
// in a window it was given; its input is asked for on SDL's connection.
bool X11CreateWindowOnScreen(const char* title) {
    const unsigned made = X11ScreenMakeWindow(title ? title : "");
    Reason reason;
    if (!made || !SdlWindowCreateFrom(made, &reason)) {
        X11ScreenDestroyMadeWindow();
        return false;
    }
    Window xWindow = 0;
    if (Display* display = X11WindowDisplay(&xWindow)) {
        XSelectInput(display, xWindow, kX11OwnWindowEvents);
        XFlush(display);
    }
    return true;
}

bool X11CreateWindow(int width, int height, const char* title) {
    X11DestroyWindow();
    Reason reason;
    if (X11WindowGiven() && !X11GivenWindowCreate(&reason)) {
        PlatformReport(ReportTopic::Display, reason.text);
        return false;
    }
    if (!X11WindowGiven() && X11ScreenNumber() > 0 && !X11CreateWindowOnScreen(title)) {
        return false;
    }
    if (!X11WindowGiven() && X11ScreenNumber() == 0 && !SdlWindowCreate(width, height, title)) {
        return false;
    }
    X11StartHangUpWatch(X11WindowDisplay());
    return true;
}

// Whether the window's server can show frames through Present; the reason it cannot goes to
// the frame log. BRISVANE_PRESENT=0 keeps to the window surface.
void X11ChoosePresentation() {
    if (X11PresentIsOpen() || !SdlWindow() || s_x11Backend->refused) {
        return;
    }
    const char* wanted = std::getenv("BRISVANE_PRESENT");
    if (wanted && std::strcmp(wanted, "0") == 0) {
        FrameLogNote("window surface, timer-paced: %s", "BRISVANE_PRESENT=0");
        return;
    }
    Reason reason;
    if (X11PresentOpen(SdlWindow(), FrameLogWrite, &reason)) {
        X11NotePresent(kX11FramesInFlight == 2 ? "2 frames in flight" : "frames in flight");
    } else {
        FrameLogNote("window surface, timer-paced: %s", reason.text.c_str());
    }
}

// A given window is already where its owner wants it: it is neither shown nor raised.
void X11ShowWindow() {
    if (!X11WindowGiven()) {
        SdlWindowShow();
    }
}

// A given window keeps its place and size: only the presentation is set up in it.
bool X11SetFullscreen(bool fullscreen, Reason* reason) {
    if (X11WindowGiven() && X11GivenWindowGone()) {
        return true;  // the program is asked to end: there is nothing left to set up
    }
    // The window made on a later screen is full screen from the start; SDL would take it for
    // one of the first screen's displays.
    if (!X11WindowGiven() && !X11ScreenMadeWindow() &&
        !SdlWindowSetFullscreen(fullscreen, reason)) {
        return false;
    }
    if (!fullscreen) {
        return true;
    }
    // A window that could never show a frame must not take the screen and run invisibly.
    X11ChoosePresentation();
    if (!X11PresentIsOpen() && !SdlSurfaceCheck(reason)) {
        return false;
    }
    if (!X11WindowGiven()) {
        X11FitWindow();
        Window xWindow = 0;
        if (X11WindowDisplay(&xWindow)) {
            X11ScreenWatchWindow(unsigned(xWindow));
        }
    }
    // SDL's connection holds the server from here on, so the probe's may go.
    X11ProbeRelease();
    return true;
}

// A lost X display ends the process from the I/O error handler, so this always reports the
// connection as there; a window destroyed by another program ends it here. A screen or monitor that grew, shrank or moved gets the window over it
// and WM_SIZE, as a new display mode does: the program builds its surfaces at the new size.
bool X11PumpEvents() {
    // A given window follows its owner's changes, not the screen's.
    const X11ScreenNews news = X11WindowGiven() ? X11ScreenNews() : X11ScreenFollow();
    if (news.windowGone) {
        X11EndForDestroyedWindow();
    }
    if (news.closeAsked) {
        PlatformPostNative(WM_CLOSE, 0, 0);  // as SDL's close of its own windows
    }
    if (news.rate) {
        SdlReadRefreshFrom(X11ScreenRefreshNs);  // the timer's pace and the frame log's
    }
    if (news.area && SdlWindow()) {
        const X11Area area = X11ScreenArea();
        X11FitWindow();
        PlatformPostNative(WM_SIZE, SIZE_RESTORED, MAKELPARAM(area.width, area.height));
    }
    return SdlPumpEvents();
}

uint32_t* X11BeginFrame(int width, int height) {
    s_x11Backend->lentPixels = nullptr;
    if (!X11PresentIsOpen()) {
        return SdlSurfaceBeginFrame(width, height);
    }
    uint32_t* memory = X11PresentFrameMemory(width, height);
    s_x11Backend->lentPixels = memory;
    return memory;
}

// The pixmap or window surface stays as it is: the next frame may be lent it again.
void X11EndFrame() {
    s_x11Backend->lentPixels = nullptr;
    SdlSurfaceEndFrame();
}

long long X11RefreshIntervalNs() {
    const long long measured = X11PresentIsOpen() ? X11PresentRefreshNs() : 0;
    return measured > 0 ? measured : SdlReportedRefreshNs();
}

void X11WaitForVerticalBlank() {
    if (!(X11PresentIsOpen() && X11PresentWaitForVerticalBlank())) {
        SdlWaitForNextRefresh();
    }
}

// Present again after it stopped completing frames (the server was stopped for a while, or
// slow to start): it is back, and the log says so, once a frame completes; until then a
// stall is no news, and the next try is a second later.
void X11RetryPresent() {
    if (X11PresentOpen(SdlWindow(), FrameLogWrite, nullptr)) {
        s_x11Backend->presentRetryNs = 0;
        s_x11Backend->retrying = true;
    } else {
        s_x11Backend->presentRetryNs = PlatformMonotonicNs() + kPresentRetryNs;
    }
}

void X11Present(const uint32_t* pixels, int width, int height, int pitchBytes) {
    const long long keyUs = SdlTakeKeyTime();
    if (s_x11Backend->presentRetryNs != 0 && SdlWindow() &&
        PlatformMonotonicNs() >= s_x11Backend->presentRetryNs) {
        X11RetryPresent();
    }
    if (X11PresentIsOpen()) {
        const bool drawnInPixmap = pixels && pixels == s_x11Backend->lentPixels;
        s_x11Backend->lentPixels = nullptr;
        Reason refused;
        if (X11PresentShow(pixels, width, height, pitchBytes, keyUs, &refused)) {
            if (s_x11Backend->retrying && X11PresentCompletedFrames() > 0) {
                s_x11Backend->retrying = false;
                X11NotePresent("frames complete again");
            }
            return;
        }
        if (X11WindowGiven() && X11GivenWindowGone()) {
            return;  // its owner took the window away, and the program is asked to end
        }
        X11PresentClose(true);
        if (!refused.text.empty()) {
            // The server takes no frames at all: the window surface shows them for good.
            s_x11Backend->refused = true;
            FrameLogCaveat("");
            FrameLogNote("window surface, timer-paced: %s", refused.text.c_str());
        } else {
            // The server stopped completing frames: the window surface shows them meanwhile.
            if (!s_x11Backend->retrying) {
                FrameLogNote("window surface, timer-paced: %s",
                             "Present stopped completing frames");
            }
            s_x11Backend->presentRetryNs = PlatformMonotonicNs() + kPresentRetryNs;
        }
        if (drawnInPixmap) {
            SdlWaitForNextRefresh();  // the pixels went with the pixmaps: this frame is lost
            return;
        }
    }
    SdlSurfacePresent(pixels, width, height, pitchBytes, keyUs);
}

// SDL's X11 box takes its colours' RGB values for pixel values, so on a palette screen (8 bits)
// their low byte picks a colour map entry; only 0 (black) and 1 (white) are sure to be there,
// and SDL's own grey scheme comes out all black, its button's label with it.
const SDL_MessageBoxColorScheme kPaletteColours = {{
    {0, 0, 1},  // background: white
    {0, 0, 0},  // text: black
    {0, 0, 0},  // button border
    {0, 0, 1},  // button background
    {0, 0, 1},  // the button under the pointer
}};

// Read while the box's standard error is caught, so a server that refuses says so there.
const SDL_MessageBoxColorScheme* X11BoxColours() {
    return X11ScreenDepth() == 8 ? &kPaletteColours : nullptr;
}

// SDL's box, which goes to the X server DISPLAY names where there is one, whichever backend
// asks: so the box of every real backend (backend_table.h). A server that does not answer, or
// one the user gave up on, has no one to answer it.
bool X11MessageBox(const char* text, const char* caption, BackendBoxIcon icon, void (*)()) {
    const X11Reach reach = X11ProbeDisplay();
    if (reach == X11Reach::Silent || reach == X11Reach::GivenUp) {
        return false;
    }
    const bool shown = SdlMessageBox(text, caption, icon, X11BoxColours);
    X11CheckConnection(X11WindowDisplay());  // the display may have gone while the box was up
    return shown;
}

}  // namespace

const BackendOps kX11Backend = {
    "x11",
    X11Open,
    X11ScreenSize,
    X11ListDisplays,
    X11ChooseDisplay,
    X11CreateWindow,
    X11DestroyWindow,
    X11ShowWindow,
    X11SetFullscreen,
    X11PumpEvents,
    X11RefreshIntervalNs,
    X11WaitForVerticalBlank,
    X11Present,
    X11BeginFrame,
    X11EndFrame,
    nullptr,
    X11MessageBox,
    SdlShowCursor,
    nullptr,
    nullptr,
    nullptr,
};
