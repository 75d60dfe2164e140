// SPDX-License-Identifier: MIT
// backend.h for the real program: the first backend of backend_table.h whose open takes the
// display runs it until the process ends; every operation goes through its table.
#include "platform/frames/backend_table.h"

#include "platform/platform_shared.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

struct BackendChoice {
    const BackendOps* ops = nullptr;  // null until a display has been opened
    bool cursorVisible = true;        // asked for before the display opened
};

BackendChoice s_backend;

const BackendOps* const kBackendOrder[] = {&kWaylandBackend, &kX11Backend, &kSdlBackend};

}  // namespace

bool BackendOpenDisplay(Reason* reason) {
    if (s_backend.ops) {
        return true;
    }
    for (const BackendOps* ops : kBackendOrder) {
        switch (ops->open(reason)) {
        case BackendOpened::Yes:
            s_backend.ops = ops;
            ops->showCursor(s_backend.cursorVisible);
            return true;
        case BackendOpened::Refused: return false;
        case BackendOpened::NotHere: break;
        }
    }
    return ReasonSet(reason, "no display backend could show frames");
}

void BackendScreenSize(int* width, int* height) {
    *width = 0;
    *height = 0;
    if (BackendOpenDisplay(nullptr)) {
        s_backend.ops->screenSize(width, height);
    }
}

std::vector<BackendDisplay> BackendListDisplays() {
    if (!BackendOpenDisplay(nullptr)) {
        return {};
    }
    return s_backend.ops->listDisplays();
}

void BackendChooseDisplay(int index) {
    if (BackendOpenDisplay(nullptr)) {
        s_backend.ops->chooseDisplay(index > 0 ? index : 0);
    }
}

bool BackendCreateWindow(int width, int height, const char* title) {
    return BackendOpenDisplay(nullptr) && s_backend.ops->createWindow(width, height, title);
}

void BackendDestroyWindow() {
    if (s_backend.ops) s_backend.ops->destroyWindow();
}

void BackendShowWindow() {
    if (s_backend.ops) s_backend.ops->showWindow();
}

bool BackendSetFullscreen(bool fullscreen, Reason* reason) {
    if (!s_backend.ops) {
        return ReasonSet(reason, "there is no window to show frames in");
    }
    return s_backend.ops->setFullscreen(fullscreen, reason);
}

bool BackendSupportsDepth(int bitsPerPixel) { return bitsPerPixel == 32; }

bool BackendPumpEvents() { return !s_backend.ops || s_backend.ops->pumpEvents(); }

long long BackendNowNs() { return PlatformMonotonicNs(); }

void BackendSleepUntilNs(long long deadline) { PlatformSleepUntilNs(deadline); }

long long BackendRefreshIntervalNs() {
    return s_backend.ops ? s_backend.ops->refreshIntervalNs() : 1000000000LL / 60;
}

void BackendWaitForVerticalBlank() {
    if (s_backend.ops) {
        s_backend.ops->waitForVerticalBlank();
    } else {
        PlatformSleepUntilNs(PlatformMonotonicNs() + 1000000000LL / 60);
    }
}

void BackendPresent(const uint32_t* pixels, int width, int height, int pitchBytes) {
    if (s_backend.ops) {
        s_backend.ops->present(pixels, width, height, pitchBytes);
    } else {
        BackendWaitForVerticalBlank();  // a main loop never spins
    }
}

uint32_t* BackendBeginFrame(int width, int height) {
    return s_backend.ops ? s_backend.ops->beginFrame(width, height) : nullptr;
}

void BackendEndFrame() {
    if (s_backend.ops) s_backend.ops->endFrame();
}

bool BackendMessageBox(const char* text, const char* caption, BackendBoxIcon icon,
                       void (*pumpNested)()) {
    // Before a display is open (a usage error, a picture refused at start) SDL's box is asked.
    const BackendOps* ops = s_backend.ops ? s_backend.ops : &kSdlBackend;
    return ops->messageBox(text, caption, icon, pumpNested);
}

// One write of the line with its newline, so the line is whole on the terminal even while a
// box or a blocked stream holds the program up.
void BackendReport(const char* line) {
    const std::string whole = std::string(line) + "\n";
    for (size_t written = 0; written < whole.size();) {
        const ssize_t n = write(STDERR_FILENO, whole.data() + written, whole.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += size_t(n);
    }
}

void BackendShowCursor(bool visible) {
    s_backend.cursorVisible = visible;
    if (s_backend.ops) s_backend.ops->showCursor(visible);
}
