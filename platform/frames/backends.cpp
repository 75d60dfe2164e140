// SPDX-License-Identifier: MIT
// The frame half's chooser: backend.h on the backends of backend_table.h. The first real backend
// whose open takes the display runs it until the process ends (or the one chosen by name, for
// the tests); every operation goes through its table.
#include "platform/frames/backend_table.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/diagnostics.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"

namespace {

struct BackendChoice {
    const BackendOps* ops = nullptr;              // null until a display has been opened
    const BackendOps* named = nullptr;            // the only one tried, when chosen by name
    bool cursorVisible = true;                    // asked for before the display opened
    std::string passedOverDriver, passedOverWhy;  // BackendPassOver
};

PlatformRecord<BackendChoice> s_backend(PlatformResetOrder::Backend);

const BackendOps* const kBackendOrder[] = {&kWaylandBackend, &kX11Backend, &kSdlBackend};
const BackendOps* const kBackendsByName[] = {&kWaylandBackend, &kX11Backend, &kSdlBackend,
                                             &kHeadlessBackend};

// The backend whose table answers now: the open one, else the one chosen by name.
const BackendOps* Current() { return s_backend->ops ? s_backend->ops : s_backend->named; }

bool OpenChosen(Reason* reason) {
    if (s_backend->ops) {
        return true;
    }
    for (const BackendOps* ops : kBackendOrder) {
        if (s_backend->named) {
            ops = s_backend->named;
        }
        switch (ops->open(reason)) {
        case BackendOpened::Yes:
            s_backend->ops = ops;
            ops->showCursor(s_backend->cursorVisible);
            return true;
        case BackendOpened::Refused: return false;
        case BackendOpened::NotHere: break;
        }
        if (s_backend->named) {
            break;
        }
    }
    return ReasonSet(reason, "no display backend could show frames");
}

}  // namespace

bool BackendChooseByName(const char* name) {
    for (const BackendOps* ops : kBackendsByName) {
        if (std::strcmp(ops->name, name) == 0) {
            s_backend->named = ops;
            return true;
        }
    }
    return false;
}

const char* BackendChosenName() { return Current() ? Current()->name : nullptr; }

void BackendPassOver(const char* driver, const char* why) {
    s_backend->passedOverDriver = driver;
    s_backend->passedOverWhy = why;
}

const char* BackendPassedOverDriver() { return s_backend->passedOverDriver.c_str(); }

const char* BackendPassedOverWhy() { return s_backend->passedOverWhy.c_str(); }

bool BackendOpenDisplay(Reason* reason) {
    // A refused connection the tests inject, whichever backend they run.
    if (PlatformTakeFault(PlatformFault::DirectDrawCreate)) {
        return ReasonSet(reason, "%s display: connection refused (injected fault)",
                         Current() ? Current()->name : "the");
    }
    return OpenChosen(reason);
}

void BackendScreenSize(int* width, int* height) {
    *width = 0;
    *height = 0;
    if (OpenChosen(nullptr)) {
        s_backend->ops->screenSize(width, height);
    }
}

std::vector<BackendDisplay> BackendListDisplays() {
    if (!OpenChosen(nullptr)) {
        return {};
    }
    return s_backend->ops->listDisplays();
}

void BackendChooseDisplay(int index) {
    if (OpenChosen(nullptr)) {
        s_backend->ops->chooseDisplay(index > 0 ? index : 0);
    }
}

bool BackendCreateWindow(int width, int height, const char* title) {
    return OpenChosen(nullptr) && s_backend->ops->createWindow(width, height, title);
}

void BackendDestroyWindow() {
    if (s_backend->ops) s_backend->ops->destroyWindow();
}

void BackendShowWindow() {
    if (s_backend->ops) s_backend->ops->showWindow();
}

bool BackendSetFullscreen(bool fullscreen, Reason* reason) {
    if (!s_backend->ops) {
        return ReasonSet(reason, "there is no window to show frames in");
    }
    return s_backend->ops->setFullscreen(fullscreen, reason);
}

bool BackendSupportsDepth(int bitsPerPixel) { return bitsPerPixel == 32; }

bool BackendPumpEvents() { return !s_backend->ops || s_backend->ops->pumpEvents(); }

long long BackendNowNs() {
    const BackendOps* ops = Current();
    return ops && ops->nowNs ? ops->nowNs() : PlatformMonotonicNs();
}

void BackendSleepUntilNs(long long deadline) {
    const BackendOps* ops = Current();
    if (ops && ops->sleepUntilNs) {
        ops->sleepUntilNs(deadline);
    } else {
        PlatformSleepUntilNs(deadline);
    }
}

long long BackendRefreshIntervalNs() {
    return s_backend->ops ? s_backend->ops->refreshIntervalNs() : 1000000000LL / 60;
}

void BackendWaitForVerticalBlank() {
    if (s_backend->ops) {
        s_backend->ops->waitForVerticalBlank();
    } else {
        BackendSleepUntilNs(BackendNowNs() + 1000000000LL / 60);
    }
}

void BackendPresent(const uint32_t* pixels, int width, int height, int pitchBytes) {
    if (s_backend->ops) {
        s_backend->ops->present(pixels, width, height, pitchBytes);
    } else {
        BackendWaitForVerticalBlank();  // a main loop never spins
    }
}

uint32_t* BackendBeginFrame(int width, int height) {
    return s_backend->ops ? s_backend->ops->beginFrame(width, height) : nullptr;
}

void BackendEndFrame() {
    if (s_backend->ops) s_backend->ops->endFrame();
}

bool BackendMessageBox(const char* text, const char* caption, BackendBoxIcon icon,
                       void (*pumpNested)()) {
    const BackendOps* ops = Current();
    // Before a display is open (a usage error, a picture refused at start) the box may reach
    // whichever display the environment names: each backend says whether anyone answers there.
    if (ops) {
        if (ops->boxAnswerable && !ops->boxAnswerable()) return false;
    } else {
        for (const BackendOps* asked : kBackendOrder) {
            if (asked->boxAnswerable && !asked->boxAnswerable()) return false;
        }
    }
    const BackendOps* box = ops && ops->messageBox ? ops : &kX11Backend;
    return box->messageBox(text, caption, icon, pumpNested);
}

void BackendReport(const char* line) {
    const BackendOps* ops = Current();
    if (ops && ops->report) {
        ops->report(line);
    } else {
        PlatformErrorLine(line);
    }
}

void BackendShowCursor(bool visible) {
    s_backend->cursorVisible = visible;
    if (s_backend->ops) s_backend->ops->showCursor(visible);
}
