// SPDX-License-Identifier: MIT
// The X11 backend on a real X server, through the calls the program makes: the window goes
// full-screen at the screen's size, flipped frames reach the screen (read back with
// ImageMagick's import), frames are paced without burning the processor, keys arrive as
// virtual-key messages, and a server that goes away ends the process with status 1.
// Run by tests/support/xvfb.py, which provides the server.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>  // getloadavg
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/ddraw.h"
#include "platform/frames/frame_log.h"
#include "platform/win32.h"

namespace {

const char kClassName[] = "BrisvaneSdlSmoke";
const char kTitle[] = "brisvane-sdl-smoke";

struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Message> g_messages;  // everything the window procedure received, in order

LRESULT CALLBACK RecordingProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    g_messages.push_back({message, wParam, lParam});
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The screen size tests/support/xvfb.py gave the server; false when not run through it.
bool ServerScreen(int* width, int* height) {
    const char* size = std::getenv("BRISVANE_XVFB_SCREEN");
    return size && std::getenv("DISPLAY") && std::sscanf(size, "%dx%d", width, height) == 2;
}

bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ReadCommandOutput(const std::string& command) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("brisvane-smoke-" + std::to_string(getpid()) + ".out");
    std::string output;
    if (std::system((command + " >" + path.string() + " 2>/dev/null").c_str()) == 0) {
        std::ifstream file(path);
        output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove(path);
    return output;
}

struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t At(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// The whole X screen as the viewer sees it, through ImageMagick.
Screenshot TakeScreenshot() {
    Screenshot shot;
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("brisvane-smoke-" + std::to_string(getpid()) + ".ppm"))
                                 .string();
    if (std::system(("import -window root -depth 8 ppm:" + path).c_str()) != 0) {
        return shot;
    }
    std::ifstream file(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    file >> magic >> shot.width >> shot.height >> maximum;
    file.get();
    if (magic == "P6" && maximum == 255) {
        shot.rgb.resize(size_t(shot.width) * shot.height * 3);
        file.read(reinterpret_cast<char*>(shot.rgb.data()), std::streamsize(shot.rgb.size()));
    }
    std::filesystem::remove(path);
    return shot;
}

// Takes and dispatches messages for a while (the way the program's loop does) or until done().
template <typename Done>
void PumpMessagesFor(std::chrono::milliseconds limit, Done done) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end && !done()) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void PumpMessagesFor(std::chrono::milliseconds limit) {
    PumpMessagesFor(limit, [] { return false; });
}

double ProcessSeconds() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec * 1e-9;
}

// The program's display as it sets it up: its window, exclusive full-screen cooperation, the
// primary with one back buffer.
struct Display {
    HWND hwnd = nullptr;
    LPDIRECTDRAW directDraw = nullptr;
    LPDIRECTDRAWSURFACE primary = nullptr;
    LPDIRECTDRAWSURFACE backBuffer = nullptr;

    void Open(int width, int height) {
        WNDCLASSEXA windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_CLASSDC;
        windowClass.lpfnWndProc = RecordingProcedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kClassName;
        ASSERT_NE(RegisterClassExA(&windowClass), 0);
        hwnd = CreateWindowExA(0, kClassName, kTitle, WS_OVERLAPPEDWINDOW, 0, 0, width, height,
                               GetDesktopWindow(), nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(hwnd, nullptr);
        ASSERT_EQ(DirectDrawCreate(nullptr, &directDraw, nullptr), DD_OK);
        ASSERT_EQ(directDraw->SetCooperativeLevel(hwnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
        DDSURFACEDESC desc = {};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
        desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
        desc.dwBackBufferCount = 1;
        ASSERT_EQ(directDraw->CreateSurface(&desc, &primary, nullptr), DD_OK);
        DDSCAPS caps = {DDSCAPS_BACKBUFFER};
        ASSERT_EQ(primary->GetAttachedSurface(&caps, &backBuffer), DD_OK);
        ShowWindow(hwnd, SW_SHOW);
        UpdateWindow(hwnd);
    }

    void Close() {
        if (backBuffer) backBuffer->Release();
        if (primary) primary->Release();
        if (directDraw) directDraw->Release();
        backBuffer = primary = nullptr;
        directDraw = nullptr;
        if (hwnd) DestroyWindow(hwnd);
        hwnd = nullptr;
        UnregisterClassA(kClassName, GetModuleHandleA(nullptr));
    }

    void Fill(uint32_t colour, RECT* rect = nullptr) {
        DDBLTFX fx = {};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = colour;
        ASSERT_EQ(backBuffer->Blt(rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx),
                  DD_OK);
    }

    void Flip() { ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK); }
};

class X11ScreenTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!ServerScreen(&s_width, &s_height)) {
            return;
        }
        // The log frame_log_check.py reads once the tests are done, or one of the test's own.
        const char* given = std::getenv("BRISVANE_FRAME_LOG");
        s_keepFrameLog = given && *given;
        s_frameLog = s_keepFrameLog ? std::filesystem::path(given)
                                    : std::filesystem::temp_directory_path() /
                                          ("brisvane-frames-" + std::to_string(getpid()) + ".log");
        std::filesystem::remove(s_frameLog);
        setenv("BRISVANE_FRAME_LOG", s_frameLog.c_str(), 1);  // read at the first frame
        s_display.Open(s_width, s_height);
        PumpMessagesFor(std::chrono::milliseconds(500));  // the switch to full-screen settles
    }
    static void TearDownTestSuite() {
        s_display.Close();
        if (!s_keepFrameLog) std::filesystem::remove(s_frameLog);
    }
    void SetUp() override {
        if (!ServerScreen(&s_width, &s_height)) {
            GTEST_SKIP() << "needs an X server: run through tests/support/xvfb.py (ctest -R sdl)";
        }
        ASSERT_NE(s_display.backBuffer, nullptr) << "the display could not be set up";
    }

    static int s_width, s_height;
    static Display s_display;
    static std::filesystem::path s_frameLog;
    static bool s_keepFrameLog;
};

int X11ScreenTest::s_width = 0;
int X11ScreenTest::s_height = 0;
Display X11ScreenTest::s_display;
std::filesystem::path X11ScreenTest::s_frameLog;
bool X11ScreenTest::s_keepFrameLog = false;

TEST_F(X11ScreenTest, TheWindowCoversTheScreenAtItsSize) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), s_width);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), s_height);

    const Message* lastSize = nullptr;
    for (const Message& message : g_messages) {
        if (message.message == WM_SIZE) lastSize = &message;
    }
    ASSERT_NE(lastSize, nullptr);
    EXPECT_EQ(LOWORD(lastSize->lParam), s_width);
    EXPECT_EQ(HIWORD(lastSize->lParam), s_height);

    if (!HaveTool("xdotool")) {
        GTEST_SKIP() << "xdotool is not installed: the native window's geometry is not checked";
    }
    const std::string geometry = ReadCommandOutput(std::string("xdotool search --name '^") +
                                                   kTitle + "$' getwindowgeometry");
    EXPECT_NE(geometry.find("Position: 0,0"), std::string::npos) << geometry;
    EXPECT_NE(
        geometry.find("Geometry: " + std::to_string(s_width) + "x" + std::to_string(s_height)),
        std::string::npos)
        << geometry;
}

TEST_F(X11ScreenTest, FlippedFramesReachTheScreen) {
    if (!HaveTool("import")) {
        GTEST_SKIP() << "ImageMagick's import is not installed: the screen cannot be read back";
    }
    struct Frame {
        uint32_t background, box;
    };
    const Frame kFrames[] = {{0x336699, 0xFFCC00},
                             {0x0A141E, 0x00FF7F}};  // two, so no stale frame passes
    RECT box = {100, 50, 300, 150};
    for (const Frame& frame : kFrames) {
        s_display.Fill(frame.background);
        s_display.Fill(frame.box, &box);
        s_display.Flip();
        PumpMessagesFor(std::chrono::milliseconds(50));
        const Screenshot shot = TakeScreenshot();
        ASSERT_EQ(shot.width, s_width);
        ASSERT_EQ(shot.height, s_height);
        ASSERT_FALSE(shot.rgb.empty()) << "the screenshot could not be read";
        struct Probe {
            int x, y;
            uint32_t want;
        };
        const Probe kProbes[] = {
            {0, 0, frame.background},
            {s_width - 1, s_height - 1, frame.background},
            {s_width / 2, s_height / 2, frame.background},
            {100, 50, frame.box},
            {299, 149, frame.box},
            {300, 150, frame.background},
        };
        for (const Probe& probe : kProbes) {
            EXPECT_EQ(shot.At(probe.x, probe.y), probe.want)
                << std::hex << "at " << std::dec << probe.x << "," << probe.y;
        }
    }
}

// The refresh rate the server was started with (-fakescreenfps), as the test's runner says.
int ServerHertz() {
    const char* hertz = std::getenv("BRISVANE_SMOKE_HZ");
    return hertz ? std::atoi(hertz) : 60;
}

// Whether the machine runs more than it has cores for. Frames that miss their refresh then say
// more about the machine than about the program: the checks below ask less of it.
bool MachineOverloaded() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 && load[0] > std::thread::hardware_concurrency();
}

TEST_F(X11ScreenTest, FlipsLandOnConsecutiveRefreshesWithoutSpinning) {
    const int kFlips = 300;
    const double period = 1.0 / ServerHertz();
    s_display.Fill(0x202020);
    // Flips until a frame is logged, which opens the log with the presenter's note (a note
    // given before would stand in for that one); frame_log_check.py reads the frames between
    // the two notes.
    for (int i = 0; i < 120 && !(std::filesystem::exists(s_frameLog) &&
                                 std::filesystem::file_size(s_frameLog) > 0);
         ++i) {
        s_display.Flip();
        PumpMessagesFor(std::chrono::milliseconds(10));
    }
    FrameLogNote("the test's %d flips begin", kFlips);
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = ProcessSeconds();
    for (int i = 0; i < kFlips; ++i) {
        s_display.Fill(0x010101 * uint32_t(i % 200));
        s_display.Flip();
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = ProcessSeconds() - cpuStart;
    EXPECT_GT(wall, kFlips * period * 0.95) << "frames come faster than the refresh rate";
    EXPECT_LT(cpu, wall * 0.5) << "the wait between frames uses the processor";
    // One flip per refresh at any rate, within 2 %; on an overloaded machine a rate need only
    // be kept well above the 60 Hz that a rate read wrongly would give at a high one.
    const bool lenient = MachineOverloaded();
    const double fps = kFlips / wall;
    EXPECT_LE(fps, ServerHertz() * 1.02) << "flips a second";
    EXPECT_GE(fps, ServerHertz() * (lenient ? 0.5 : 0.98)) << "flips a second";
    PumpMessagesFor(std::chrono::milliseconds(100));  // the last frames are reported
    FrameLogNote("the test's flips end");
}

TEST_F(X11ScreenTest, TheRefreshRateIsMeasuredFromTheServersClock) {
    for (int i = 0; i < 30; ++i) s_display.Flip();  // enough refreshes to measure over
    DWORD hertz = 0;
    ASSERT_EQ(s_display.directDraw->GetMonitorFrequency(&hertz), DD_OK);
    EXPECT_EQ(int(hertz), ServerHertz());
    EXPECT_EQ(s_display.directDraw->GetMonitorFrequency(nullptr), DDERR_INVALIDPARAMS);

    // A vertical-blank wait sleeps for at most about one refresh.
    const double cpuStart = ProcessSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(s_display.directDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    EXPECT_GT(wall, 9.0 / ServerHertz()) << "the waits did not wait for the refreshes";
    EXPECT_LT(ProcessSeconds() - cpuStart, wall * 0.5) << "the waits use the processor";
}

TEST_F(X11ScreenTest, KeysArriveAsVirtualKeyMessages) {
    if (!HaveTool("xdotool")) {
        GTEST_SKIP() << "xdotool is not installed: no keys can be typed";
    }
    struct KeyCase {
        const char* keysym;
        WPARAM virtualKey;  // 0: a key the program has no code for, so no message at all
        int keysDown = 1;   // xdotool holds its Shift key (Shift_L) around Shift_R
    };
    const KeyCase kKeys[] = {
        {"Escape", VK_ESCAPE},
        {"Shift_L", VK_SHIFT},
        {"Shift_R", VK_SHIFT, 2},
        {"Up", VK_UP},
        {"Down", VK_DOWN},
        {"Left", VK_LEFT},
        {"Right", VK_RIGHT},
        {"F1", VK_F1},
        {"F9", VK_F9},
        {"F12", VK_F12},
        {"a", 'A'},
        {"q", 'Q'},
        {"z", 'Z'},
        {"0", '0'},
        {"7", '7'},
        {"Return", VK_RETURN},
        {"space", VK_SPACE},
        {"Tab", VK_TAB},
        {"BackSpace", VK_BACK},
        {"Home", 0},
    };
    std::string command =
        std::string("xdotool search --name '^") + kTitle + "$' windowfocus --sync key --delay 20";
    std::vector<Message> want;
    for (const KeyCase& key : kKeys) {
        command += std::string(" ") + key.keysym;
        for (int i = 0; key.virtualKey && i < key.keysDown; ++i) {
            want.push_back({WM_KEYDOWN, key.virtualKey, 0});
        }
        for (int i = 0; key.virtualKey && i < key.keysDown; ++i) {
            want.push_back({WM_KEYUP, key.virtualKey, 0});
        }
    }
    g_messages.clear();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto keyMessages = [] {
        std::vector<Message> keys;
        for (const Message& message : g_messages) {
            if (message.message == WM_KEYDOWN || message.message == WM_KEYUP)
                keys.push_back(message);
        }
        return keys;
    };
    PumpMessagesFor(std::chrono::seconds(5), [&] { return keyMessages().size() >= want.size(); });
    PumpMessagesFor(std::chrono::milliseconds(100));  // nothing more may follow
    const std::vector<Message> got = keyMessages();
    std::string seen;
    for (const Message& message : got) {
        seen +=
            (message.message == WM_KEYDOWN ? " down " : " up ") + std::to_string(message.wParam);
    }
    ASSERT_EQ(got.size(), want.size()) << seen;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].message, want[i].message) << "message " << i;
        EXPECT_EQ(got[i].wParam, want[i].wParam) << "message " << i;
        EXPECT_EQ((DWORD(got[i].lParam) >> 31) != 0, got[i].message == WM_KEYUP) << "message " << i;
    }
}

TEST_F(X11ScreenTest, AHeldKeyRepeatsItsKeyDown) {
    if (!HaveTool("xdotool")) {
        GTEST_SKIP() << "xdotool is not installed: no keys can be typed";
    }
    g_messages.clear();
    const std::string command = std::string("xdotool search --name '^") + kTitle +
                                "$' windowfocus --sync keydown Up sleep 1.5 keyup Up";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    PumpMessagesFor(std::chrono::seconds(2), [] {
        return std::any_of(g_messages.begin(), g_messages.end(),
                           [](const Message& m) { return m.message == WM_KEYUP; });
    });
    std::vector<Message> downs, ups;
    for (const Message& message : g_messages) {
        if (message.message == WM_KEYDOWN) downs.push_back(message);
        if (message.message == WM_KEYUP) ups.push_back(message);
    }
    // Nothing was taken while the key was held, so the repeats waited together and arrive
    // merged: key-downs after the first whose repeat counts add up to the repeats made.
    ASSERT_GE(downs.size(), 2u) << "the server's auto-repeat gave no further key-downs";
    ASSERT_EQ(ups.size(), 1u);
    DWORD repeats = 0;
    for (size_t i = 0; i < downs.size(); ++i) {
        EXPECT_EQ(downs[i].wParam, WPARAM(VK_UP));
        EXPECT_EQ((DWORD(downs[i].lParam) >> 30 & 1) != 0, i > 0)
            << "key-down " << i << ": was the key down before?";
        if (i > 0) repeats += DWORD(downs[i].lParam) & 0xFFFF;
    }
    EXPECT_GE(repeats, 2u) << "repeat counts of the auto-repeated key-downs";
    EXPECT_EQ(ups[0].wParam, WPARAM(VK_UP));
}

TEST_F(X11ScreenTest, AMessageBoxTakesTheFocusAndReturnsWhenDismissed) {
    if (!HaveTool("xdotool") || !HaveTool("xwininfo")) {
        GTEST_SKIP()
            << "xdotool or xwininfo is not installed: the box cannot be found or dismissed";
    }
    const char kCaption[] = "brisvane-smoke-box";
    // The box is modal, so another thread finds it by its caption (xwininfo: xdotool's search
    // passes over SDL's box windows) and presses Return on it.
    int found = -1;
    std::thread viewer([&] {
        const std::string quoted = std::string("\"") + kCaption + "\"";
        for (int attempt = 0; attempt < 100 && found != 0; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Through a file, not a pipe: SDL shows the box from a forked copy of this process,
            // and a pipe it inherited would never reach its end.
            const std::string tree = ReadCommandOutput("xwininfo -root -tree");
            const size_t at = tree.find(quoted);
            if (at == std::string::npos) continue;
            const size_t idStart =
                tree.find("0x", tree.rfind('\n', at) + 1);  // "  0x600002 \"caption\": ..."
            const std::string id = tree.substr(idStart, tree.find(' ', idStart) - idStart);
            found = std::system(("xdotool windowfocus --sync " + id + " key Return").c_str());
        }
        if (found != 0) {
            // Not dismissed: end the forked box so that the test fails instead of hanging.
            std::ifstream children("/proc/self/task/" + std::to_string(getpid()) + "/children");
            for (int child; children >> child;) kill(child, SIGKILL);
        }
    });
    PumpMessagesFor(std::chrono::milliseconds(100));
    g_messages.clear();
    const int result = MessageBoxA(s_display.hwnd, "The display could not be set up.", kCaption,
                                   MB_OK | MB_ICONEXCLAMATION);
    viewer.join();
    EXPECT_EQ(found, 0) << "no window titled " << kCaption << " appeared";
    EXPECT_EQ(result, IDOK);

    // The box had the keyboard focus, so the program's window was told it was deactivated;
    // giving the focus back activates it again.
    const auto sawActivation = [](WPARAM state) {
        return [state] {
            return std::any_of(g_messages.begin(), g_messages.end(), [state](const Message& m) {
                return m.message == WM_ACTIVATE && LOWORD(m.wParam) == state;
            });
        };
    };
    PumpMessagesFor(std::chrono::seconds(2), sawActivation(WA_INACTIVE));
    EXPECT_TRUE(sawActivation(WA_INACTIVE)()) << "no WM_ACTIVATE with WA_INACTIVE";
    g_messages.clear();
    ASSERT_EQ(
        std::system(
            (std::string("xdotool search --name '^") + kTitle + "$' windowfocus --sync").c_str()),
        0);
    PumpMessagesFor(std::chrono::seconds(2), sawActivation(WA_ACTIVE));
    EXPECT_TRUE(sawActivation(WA_ACTIVE)()) << "no WM_ACTIVATE with WA_ACTIVE";
}

// Each runs alone, on a server of its own, which it stops under the program: wherever the
// program is when the display goes (taking messages and flipping, or waiting in a message box),
// the process ends promptly with status 1 and one line that says the display was lost.
pid_t SmokeServerPid() {
    const char* pid = std::getenv("BRISVANE_XVFB_PID");
    return pid ? pid_t(std::atol(pid)) : 0;
}

const char kLostLine[] = "brisvane: lost the display :[0-9]+: its X server went away\n$";

class X11DisplayLoss : public testing::Test {
protected:
    void SetUp() override {
        if (!ServerScreen(&width, &height) || !SmokeServerPid()) {
            GTEST_SKIP() << "needs a server of its own: run through tests/support/xvfb.py";
        }
    }
    int width = 0, height = 0;
};

TEST_F(X11DisplayLoss, ALostServerEndsTheProcessFromTheFrameLoop) {
    EXPECT_EXIT(
        {
            Display display;
            display.Open(width, height);
            display.Fill(0x445566);
            display.Flip();
            PumpMessagesFor(std::chrono::milliseconds(200));
            kill(SmokeServerPid(), SIGTERM);  // the server leaves no lock behind
            // The program goes on flipping and taking messages, as its loop does.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (std::chrono::steady_clock::now() < end) {
                display.primary->Flip(nullptr, DDFLIP_WAIT);
                PumpMessagesFor(std::chrono::milliseconds(10));
            }
            std::fprintf(stderr, "still running 3 s after the server went\n");
            std::_Exit(3);
        },
        testing::ExitedWithCode(1), kLostLine);
}

TEST_F(X11DisplayLoss, ALostServerEndsTheProcessFromAMessageBox) {
    EXPECT_EXIT(
        {
            Display display;
            display.Open(width, height);
            PumpMessagesFor(std::chrono::milliseconds(200));
            std::thread killer([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the box is up
                kill(SmokeServerPid(), SIGTERM);
            });
            killer.detach();
            MessageBoxA(display.hwnd, "The display could not be set up.", "ERROR",
                        MB_OK | MB_ICONEXCLAMATION);
            PumpMessagesFor(std::chrono::seconds(3));
            std::fprintf(stderr, "still running 3 s after the box returned\n");
            std::_Exit(3);
        },
        testing::ExitedWithCode(1), kLostLine);
}

}  // namespace
