// SPDX-License-Identifier: MIT
// The in-memory screen the tests choose by name from the backend table (backend_table.h): a
// screen size the test sets, scripted input, recorded frames and boxes, and the test API of
// headless.h. Faults and live-object counts live in the shared platform code.
// LIMITATIONS: nothing is shown and nothing waits: Flip returns at once, a box is recorded and
// dismissed at once, and the display is 32 bits only at the size the test sets.
#include "platform/headless/headless.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

#include "platform/backend.h"
#include "platform/frames/backend_table.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"
#include "platform/win32/gdi_shared.h"

namespace {

// A key (message 0) goes through the shared key posting, anything else is queued as it is.
struct HeadlessInput {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool keyDown = false;
    bool keyRepeat = false;
    bool native = false;  // a notification for PlatformPostNative
};

struct HeadlessScreen {
    int width = 640, height = 480;
    bool windowExists = false;
    bool windowVisible = false;
    bool fullscreen = false;
    bool recordFrames = true;
    std::deque<HeadlessInput> input;  // waits for the next gathering of native events
    HeadlessFrame lastFrame;
    uint64_t frameCount = 0;
    HeadlessFrameHook frameHook;
    std::vector<HeadlessMessageBox> boxes;
    HeadlessBoxHook boxHook;
    std::vector<std::string> reports;
    long long clockAheadNs = 0;   // how far frames and sleeps have moved the clock on
    long long lastPresentNs = 0;  // the screen's time of the last presented frame
    // Frame memory lent to the shared code (HeadlessSetLendFrames): two buffers of the screen's
    // size in turn, scrambled whenever their frame ends, so that pixels used outside it show.
    bool lendFrames = false;
    std::vector<uint32_t> lendBuffers[2];
    int lentBuffer = -1;  // the buffer of the open frame, -1 while none is open
    uint64_t lentFrames = 0;
    int frameMisuses = 0;
};

PlatformRecord<HeadlessScreen> s_headless(PlatformResetOrder::Backend);
constexpr long long kHeadlessRefreshNs = 1000000000LL / 60;

}  // namespace

// ---- The backend table's entry ----------------------------------------------------------

namespace {

// The display is always there; an injected refusal is the chooser's (backends.cpp).
BackendOpened HeadlessOpen(Reason*) { return BackendOpened::Yes; }

void HeadlessScreenSize(int* width, int* height) {
    *width = s_headless->width;
    *height = s_headless->height;
}

// The headless screen is the one display there is.
std::vector<BackendDisplay> HeadlessListDisplays() {
    return {BackendDisplay{s_headless->width, s_headless->height, true, ""}};
}

void HeadlessChooseDisplay(int) {}

bool HeadlessCreateWindow(int, int, const char*) {
    s_headless->windowExists = true;
    s_headless->windowVisible = false;
    return true;
}

void HeadlessDestroyWindow() {
    if (s_headless->lentBuffer >= 0) {
        ++s_headless->frameMisuses;  // the frame's memory would go with the window
    }
    s_headless->windowExists = false;
    s_headless->windowVisible = false;
    s_headless->fullscreen = false;
}

void HeadlessShowWindow() { s_headless->windowVisible = s_headless->windowExists; }

bool HeadlessSetFullscreen(bool fullscreen, Reason*) {
    s_headless->fullscreen = fullscreen && s_headless->windowExists;
    return true;
}

bool HeadlessPumpEvents() {
    if (PlatformTakeFault(PlatformFault::DisplayLost)) {
        s_headless->input.clear();
        s_headless->windowVisible = false;
        return false;
    }
    // Input queued before the program made its window waits for the window.
    while (s_headless->windowExists && !s_headless->input.empty()) {
        const HeadlessInput input = s_headless->input.front();
        s_headless->input.pop_front();
        if (input.message == 0) {
            PlatformPostKey(input.wParam, input.keyDown, input.keyRepeat);
        } else if (input.native) {
            PlatformPostNative(input.message, input.wParam, input.lParam);
        } else {
            PlatformQueueForWindow(input.message, input.wParam, input.lParam);
        }
    }
    return true;
}

long long HeadlessNowNs() { return PlatformMonotonicNs() + s_headless->clockAheadNs; }

void HeadlessSleepUntilNs(long long deadline) {
    s_headless->clockAheadNs += std::max(0LL, deadline - HeadlessNowNs());
}

long long HeadlessRefreshIntervalNs() { return kHeadlessRefreshNs; }

void HeadlessWaitForVerticalBlank() {
    HeadlessSleepUntilNs((HeadlessNowNs() / kHeadlessRefreshNs + 1) * kHeadlessRefreshNs);
}

// The open frame's memory is taken back: scrambled, as the next frame may not find it.
void HeadlessEndLentFrame() {
    std::vector<uint32_t>& buffer = s_headless->lendBuffers[s_headless->lentBuffer];
    for (size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = uint32_t(i * 2654435761u) & 0x00FFFFFF;
    }
    s_headless->lentBuffer = -1;
}

uint32_t* HeadlessBeginFrame(int width, int height) {
    if (!s_headless->lendFrames || width != s_headless->width || height != s_headless->height) {
        return nullptr;
    }
    if (s_headless->lentBuffer >= 0) {
        ++s_headless->frameMisuses;  // a second frame while one is open
        HeadlessEndLentFrame();
    }
    const int lent = int(s_headless->lentFrames++ % 2);
    s_headless->lendBuffers[lent].resize(size_t(width) * height);
    s_headless->lentBuffer = lent;
    return s_headless->lendBuffers[lent].data();
}

void HeadlessEndFrame() {
    if (s_headless->lentBuffer < 0) {
        ++s_headless->frameMisuses;  // no frame is open
        return;
    }
    HeadlessEndLentFrame();
}

void HeadlessPresent(const uint32_t* pixels, int width, int height, int pitchBytes) {
    const bool lent = s_headless->lentBuffer >= 0 &&
                      pixels == s_headless->lendBuffers[s_headless->lentBuffer].data();
    for (const std::vector<uint32_t>& buffer : s_headless->lendBuffers) {
        if (!lent && !buffer.empty() && pixels == buffer.data()) {
            ++s_headless->frameMisuses;  // memory of a frame that has ended
        }
    }
    // Each frame is shown a refresh after the one before, on the screen's clock.
    if (s_headless->lastPresentNs != 0) {
        HeadlessSleepUntilNs(s_headless->lastPresentNs + kHeadlessRefreshNs);
    }
    s_headless->lastPresentNs = HeadlessNowNs();
    const uint64_t index = s_headless->frameCount++;
    HeadlessFrame& frame = s_headless->lastFrame;
    if (s_headless->recordFrames) {
        frame.width = width;
        frame.height = height;
        frame.pixels.resize(size_t(width) * height);
        for (int row = 0; row < height; ++row) {
            std::memcpy(frame.pixels.data() + size_t(row) * width,
                        reinterpret_cast<const char*>(pixels) + size_t(row) * pitchBytes,
                        size_t(width) * 4);
        }
    }
    if (lent) {
        HeadlessEndLentFrame();
    }
    if (s_headless->frameHook) {
        // A copy, so the hook may replace itself.
        const HeadlessFrameHook hook = s_headless->frameHook;
        hook(frame, index);
    }
}

void HeadlessReport(const char* line) { s_headless->reports.push_back(line); }

bool HeadlessBox(const char* text, const char* caption, BackendBoxIcon, void (*pumpNested)()) {
    const PlatformBoxContext context = PlatformCurrentBox();
    HeadlessMessageBox box;
    box.owner = context.owner;
    box.text = text;
    box.caption = caption;
    box.type = context.type;
    box.depth = context.depth;
    s_headless->boxes.push_back(box);
    if (s_headless->boxHook) {
        const HeadlessBoxHook hook = s_headless->boxHook;
        hook(box);
    }
    if (pumpNested) {
        pumpNested();
    }
    return true;
}

// The cursor counter is the shared code's (HeadlessCursorCounter); nothing is shown here.
void HeadlessShowCursor(bool) {}

}  // namespace

const BackendOps kHeadlessBackend = {
    "headless",
    HeadlessOpen,
    HeadlessScreenSize,
    HeadlessListDisplays,
    HeadlessChooseDisplay,
    HeadlessCreateWindow,
    HeadlessDestroyWindow,
    HeadlessShowWindow,
    HeadlessSetFullscreen,
    HeadlessPumpEvents,
    HeadlessRefreshIntervalNs,
    HeadlessWaitForVerticalBlank,
    HeadlessPresent,
    HeadlessBeginFrame,
    HeadlessEndFrame,
    nullptr,
    HeadlessBox,
    HeadlessShowCursor,
    HeadlessNowNs,
    HeadlessSleepUntilNs,
    HeadlessReport,
};

// ---- headless.h -----------------------------------------------------------------------------

void HeadlessReset(int screenWidth, int screenHeight) {
    PlatformResetState();
    // Every test of the screen starts here, so none reaches a real display.
    BackendChooseByName("headless");
    s_headless->width = screenWidth;
    s_headless->height = screenHeight;
}

void HeadlessPushKeyDown(WPARAM virtualKey) {
    s_headless->input.push_back({0, virtualKey, 0, true, false});
}

void HeadlessPushKeyRepeat(WPARAM virtualKey) {
    s_headless->input.push_back({0, virtualKey, 0, true, true});
}

void HeadlessPushKeyUp(WPARAM virtualKey) {
    s_headless->input.push_back({0, virtualKey, 0, false, false});
}

void HeadlessPushMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    s_headless->input.push_back({message, wParam, lParam});
}

int HeadlessPictureDecodes() { return GdiPictureDecodes(); }

void HeadlessPushNative(UINT message, WPARAM wParam, LPARAM lParam) {
    s_headless->input.push_back({message, wParam, lParam, false, false, true});
}

void HeadlessSetFrameHook(HeadlessFrameHook hook) { s_headless->frameHook = std::move(hook); }

const HeadlessFrame& HeadlessLastFrame() { return s_headless->lastFrame; }

uint64_t HeadlessFrameCount() { return s_headless->frameCount; }

void HeadlessSetRecordFrames(bool record) { s_headless->recordFrames = record; }

void HeadlessSetLendFrames(bool lend) { s_headless->lendFrames = lend; }

uint64_t HeadlessLentFrames() { return s_headless->lentFrames; }

int HeadlessFrameMisuses() { return s_headless->frameMisuses; }

HeadlessFrame HeadlessFrontBuffer() {
    HeadlessFrame frame;
    PixelTarget front;
    if (!PlatformFrontBuffer(&front)) {
        return frame;
    }
    frame.width = front.width;
    frame.height = front.height;
    frame.pixels.resize(size_t(front.width) * front.height);
    for (int row = 0; row < front.height; ++row) {
        std::memcpy(frame.pixels.data() + size_t(row) * front.width,
                    front.pixels + size_t(row) * front.pitch, size_t(front.width) * 4);
    }
    return frame;
}

const std::vector<HeadlessMessageBox>& HeadlessMessageBoxes() { return s_headless->boxes; }

void HeadlessSetMessageBoxHook(HeadlessBoxHook hook) { s_headless->boxHook = std::move(hook); }

void HeadlessInjectFault(PlatformFault fault, int times) { PlatformSetFault(fault, times); }

void HeadlessClearFaults() { PlatformClearFaults(); }

PlatformCounts HeadlessLiveObjects() { return *g_platformCounts; }

int HeadlessCursorCounter() { return PlatformCursorCounter(); }

bool HeadlessWindowExists() { return s_headless->windowExists; }

bool HeadlessWindowVisible() { return s_headless->windowVisible; }

bool HeadlessFullscreen() { return s_headless->fullscreen; }

int HeadlessDisplayDepth() { return PlatformDisplayDepth(); }

const std::vector<std::string>& HeadlessReports() { return s_headless->reports; }

int HeadlessExitStatus() { return PlatformExitStatus(); }
