// The least a program can do to show full-screen frames the way the SDL backend does: one
// window at the desktop's size, its window surface written by the CPU (no GL framebuffer),
// one copy of a frame into it and SDL_UpdateWindowSurface per refresh, paced by sleeping to
// the next deadline. scripts/bench compares the real program's CPU time per frame with this.
// Logs its frames as the program does (BRISVANE_FRAME_LOG); runs until asked to quit (SIGTERM).
#include <SDL.h>

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

long long NowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void SleepUntil(long long deadlineNs) {
    timespec deadline;
    deadline.tv_sec = time_t(deadlineNs / 1000000000LL);
    deadline.tv_nsec = long(deadlineNs % 1000000000LL);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace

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
    SDL_Window* window = SDL_CreateWindow("present_loop", SDL_WINDOWPOS_UNDEFINED,
                                          SDL_WINDOWPOS_UNDEFINED, mode.w, mode.h,
                                          SDL_WINDOW_FULLSCREEN_DESKTOP);
    if (!window) {
        std::fprintf(stderr, "present_loop: %s\n", SDL_GetError());
        return 1;
    }
    const char* logPath = std::getenv("BRISVANE_FRAME_LOG");
    FILE* log = logPath && *logPath ? std::fopen(logPath, "a") : nullptr;
    if (log) std::setvbuf(log, nullptr, _IOLBF, 0);
    const int rate = mode.refresh_rate > 0 && mode.refresh_rate <= 1000 ? mode.refresh_rate : 60;
    const long long periodNs = 1000000000LL / rate;

    // A frame that changes every time, as the program's does.
    std::vector<uint32_t> frame(size_t(mode.w) * mode.h);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint32_t(i * 2654435761u) & 0x00FFFFFF;

    long long deadline = 0;
    for (uint32_t count = 0;; ++count) {
        SDL_Event event;
        bool quit = false;
        while (SDL_PollEvent(&event)) quit = quit || event.type == SDL_QUIT;
        if (quit) break;
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (surface) {
            const int columns = std::min(mode.w, surface->w), rows = std::min(mode.h, surface->h);
            const size_t shift = count % 64;
            for (int row = 0; row < rows; ++row) {
                std::memcpy(static_cast<uint8_t*>(surface->pixels) + size_t(row) * surface->pitch,
                            frame.data() + (size_t(row) * mode.w + shift) % (frame.size() - mode.w),
                            size_t(columns) * 4);
            }
        }
        const long long now = NowNs();
        if (deadline == 0 || now - deadline > periodNs) {
            deadline = now;
        } else if (now < deadline) {
            SleepUntil(deadline);
        }
        deadline += periodNs;
        if (surface) {
            SDL_UpdateWindowSurface(window);
            if (log) std::fprintf(log, "%lld\n", NowNs() / 1000);
        }
    }
    if (log) std::fclose(log);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
