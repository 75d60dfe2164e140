// SPDX-License-Identifier: MIT
// The least a program can do to show full-screen frames the way the SDL backend does: one
// window at the desktop's size and one copy of a frame per refresh, through X Present with the
// backend's own presenter (platform/x11/x11_present.h) where the server has it, otherwise into
// the window surface (written by the CPU, no GL framebuffer) with SDL_UpdateWindowSurface,
// paced by sleeping to the next deadline; BRISVANE_PRESENT=0 chooses the latter, as it does
// for the program. scripts/bench compares the real program's CPU time per frame, and the X
// server's, with this. Logs its frames through the program's frame log (BRISVANE_FRAME_LOG);
// runs until asked to quit (SIGTERM).
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/frames/frame_log.h"
#include "platform/platform_shared.h"
#include "platform/x11/x11_present.h"

int main() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "present_loop: %s\n", SDL_GetError());
        return 1;
    }
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
        std::fprintf(stderr, "present_loop: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window =
        SDL_CreateWindow("present_loop", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, mode.w,
                         mode.h, SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (!window) {
        std::fprintf(stderr, "present_loop: %s\n", SDL_GetError());
        return 1;
    }
    const char* wanted = std::getenv("BRISVANE_PRESENT");
    Reason reason{"BRISVANE_PRESENT=0"};
    const bool present = !(wanted && std::strcmp(wanted, "0") == 0) &&
                         X11PresentOpen(window, FrameLogWrite, &reason);
    if (present) {
        FrameLogNote("X Present");
    } else {
        FrameLogNote("window surface, timer-paced: %s", reason.text.c_str());
    }
    const int rate = mode.refresh_rate > 0 && mode.refresh_rate <= 1000 ? mode.refresh_rate : 60;
    const long long periodNs = 1000000000LL / rate;
    FrameLogPacedTo(periodNs);

    // A frame that changes every time, as the program's does.
    std::vector<uint32_t> frame(size_t(mode.w) * mode.h);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint32_t(i * 2654435761u) & 0x00FFFFFF;

    long long deadline = 0;
    for (uint32_t count = 0;; ++count) {
        SDL_Event event;
        bool quit = false;
        while (SDL_PollEvent(&event)) quit = quit || event.type == SDL_QUIT;
        if (quit) break;
        uint8_t* pixels = nullptr;
        size_t pitch = size_t(mode.w) * 4;
        SDL_Surface* surface = nullptr;
        int columns = mode.w, rows = mode.h;
        if (present) {
            pixels = reinterpret_cast<uint8_t*>(X11PresentFrameMemory(mode.w, mode.h));
        } else if ((surface = SDL_GetWindowSurface(window)) != nullptr) {
            pixels = static_cast<uint8_t*>(surface->pixels);
            pitch = size_t(surface->pitch);
            columns = std::min(mode.w, surface->w);
            rows = std::min(mode.h, surface->h);
        }
        const size_t shift = count % 64;
        for (int row = 0; pixels && row < rows; ++row) {
            std::memcpy(pixels + size_t(row) * pitch,
                        frame.data() + (size_t(row) * mode.w + shift) % (frame.size() - mode.w),
                        size_t(columns) * 4);
        }
        if (present) {
            // Without pixmap memory this frame is the last one again.
            Reason refused;
            if (!X11PresentShow(reinterpret_cast<uint32_t*>(pixels), mode.w, mode.h, mode.w * 4, 0,
                                &refused)) {
                std::fprintf(stderr, "present_loop: %s\n",
                             refused.text.empty() ? "the server stopped completing frames"
                                                  : refused.text.c_str());
                break;
            }
            continue;
        }
        const long long now = PlatformMonotonicNs();
        if (deadline == 0) {
            deadline = now;
        } else if (now > deadline) {
            deadline += (now - deadline + periodNs - 1) / periodNs * periodNs;
        }
        PlatformSleepUntilNs(deadline);
        deadline += periodNs;
        if (surface) {
            SDL_UpdateWindowSurface(window);
            FrameLogFrame logged;
            logged.outUs = PlatformMonotonicNs() / 1000;
            FrameLogWrite(logged);
        }
    }
    if (present) X11PresentClose(true);
    FrameLogClose();
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
