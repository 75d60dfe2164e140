// SPDX-License-Identifier: MIT
// The displays SDL lists and the one chosen for the program (sdl_displays.h).
#include "platform/sdl/sdl_displays.h"

// Before Xlib's headers, whose macros (None, ...) would clash with its names.
#include "platform/backend.h"
#include "platform/platform_state.h"

#include <SDL.h>
#include <SDL_syswm.h>

namespace {

struct SdlDisplayChoice {
    int chosen = 0;  // --display's index among SDL's displays
};
PlatformRecord<SdlDisplayChoice> s_sdlDisplay(PlatformResetOrder::Backend);

bool SdlDisplayCovers(int display, int x, int y) {
    SDL_Rect bounds;
    const SDL_Point point = {x, y};
    return SDL_GetDisplayBounds(display, &bounds) == 0 && SDL_PointInRect(&point, &bounds);
}

}  // namespace

std::vector<BackendDisplay> SdlListDisplays() {
    std::vector<BackendDisplay> displays;
    const int count = SDL_GetNumVideoDisplays();
    for (int display = 0; display < count; ++display) {
        SDL_DisplayMode mode;
        BackendDisplay listed;
        if (SDL_GetDesktopDisplayMode(display, &mode) == 0) {
            listed.width = mode.w;
            listed.height = mode.h;
        }
        displays.push_back(listed);
    }
    return displays;
}

void SdlChooseDisplay(int index) { s_sdlDisplay->chosen = index > 0 ? index : 0; }

int SdlChosenDisplay() {
    return s_sdlDisplay->chosen < SDL_GetNumVideoDisplays() ? s_sdlDisplay->chosen : 0;
}

// SDL takes a window's display from where its centre lies: the first display, in SDL's order,
// whose bounds hold it. Side-by-side monitors hold their own centres; but separate X screens all
// start at 0,0, so a display's centre may lie in an earlier one too. The centre then goes to a
// point of the chosen display that no earlier display covers, where there is one.
void SdlWindowPlaceOnChosenDisplay(int width, int height, int* x, int* y) {
    const int chosen = SdlChosenDisplay();
    SDL_Rect bounds;
    if (chosen == 0 || SDL_GetDisplayBounds(chosen, &bounds) != 0) {  // where SDL puts it itself
        *x = int(SDL_WINDOWPOS_UNDEFINED);
        *y = int(SDL_WINDOWPOS_UNDEFINED);
        return;
    }
    const int right = bounds.x + bounds.w - 1;
    const int bottom = bounds.y + bounds.h - 1;
    const SDL_Point candidates[] = {
        {bounds.x + bounds.w / 2, bounds.y + bounds.h / 2},
        {right, bottom},
        {right, bounds.y + bounds.h / 2},
        {bounds.x + bounds.w / 2, bottom},
    };
    SDL_Point centre = candidates[0];
    for (const SDL_Point& candidate : candidates) {
        bool covered = false;
        for (int earlier = 0; earlier < chosen && !covered; ++earlier) {
            covered = SdlDisplayCovers(earlier, candidate.x, candidate.y);
        }
        if (!covered) {
            centre = candidate;
            break;
        }
    }
    *x = centre.x - width / 2;
    *y = centre.y - height / 2;
}

void SdlMoveToChosenDisplayOrigin(SDL_Window* window) {
    SDL_Rect bounds;
    if (SdlChosenDisplay() == 0 || SDL_GetDisplayBounds(SdlChosenDisplay(), &bounds) != 0) {
        return;
    }
    // SDL leaves a full-screen window's place to the window manager (its own idea of the
    // position already says the corner) and ignores a new one meanwhile; without a window
    // manager the window would stay where it was made.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        XMoveWindow(info.info.x11.display, info.info.x11.window, bounds.x, bounds.y);
        XFlush(info.info.x11.display);
    }
}
