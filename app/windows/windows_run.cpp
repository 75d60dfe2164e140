// SPDX-License-Identifier: MIT
// The Windows run as the command line asks for it (windows_run.h), and the screensaver's
// window procedure: the program's own, but ended by input for /s and deaf to it for /p.
#include "app/windows/windows_run.h"

#include <string>
#include <vector>

#include "app/app.h"
#include "app/windows/command_line.h"
#include "app/windows/picture_load.h"
#include "app/windows/saver_settings.h"
#include "app/windows/saver_switch.h"
#include "app/windows/settings_dialog.h"
#include "app/windows/window_present.h"
#include "display/display_device.h"
#include "motion/motion.h"
#include "motion/setting_options.h"

namespace {

// A pointer that moves this far or less from where it was at the start leaves /s running:
// a mouse on a desk jitters by a pixel or two.
constexpr LONG kMouseSlackPixels = 4;
constexpr UINT_PTR kPreviewWatchTimer = 1;
constexpr UINT kPreviewWatchMilliseconds = 500;

struct ScreensaverRun {
    SaverMode mode = SaverMode::Program;
    HWND previewWindow = nullptr;  // /p's window, watched until it goes
    POINT startPointer = {};       // /s: the pointer's screen position at the start
};

ScreensaverRun s_screensaver;

bool PointerMovedFar() {
    POINT now = {};
    if (!GetCursorPos(&now)) return false;
    const POINT& start = s_screensaver.startPointer;
    return now.x - start.x > kMouseSlackPixels || start.x - now.x > kMouseSlackPixels ||
           now.y - start.y > kMouseSlackPixels || start.y - now.y > kMouseSlackPixels;
}

LRESULT CALLBACK ScreensaverProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const bool preview = s_screensaver.mode == SaverMode::Preview;
    switch (message) {
    case WM_CREATE:
        // The preview shares the screen: the pointer stays as it is over it.
        if (!preview) break;
        SetTimer(hwnd, kPreviewWatchTimer, kPreviewWatchMilliseconds, nullptr);
        return 0;
    case WM_TIMER:
        // Destroying the preview window destroys this one with it; the watch is for a window
        // that goes some other way (its process ended).
        if (wParam == kPreviewWatchTimer && !IsWindow(s_screensaver.previewWindow))
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
        if (!preview) PostMessageW(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_MOUSEMOVE:
        if (!preview && PointerMovedFar()) PostMessageW(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP: return 0;
    case WM_SYSCOMMAND:
        // The system asks the foreground window before it starts the screensaver: this is it.
        if ((wParam & 0xFFF0) == SC_SCREENSAVE) return 0;
        break;
    default: break;
    }
    return WindowProcedure(hwnd, message, wParam, lParam);
}

void ShowRefusal(const std::wstring& text) {
    MessageBoxW(nullptr, text.c_str(), L"ERROR", MB_ICONEXCLAMATION);
}

std::wstring ModuleFileName() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
        if (length < name.size()) return name.substr(0, length);
        name.resize(name.size() * 2);
    }
}

// The screensaver's picture when none is saved: the demo beside the program, as the zip has it.
std::wstring DemoPicture() {
    const std::wstring module = ModuleFileName();
    const size_t folder = module.find_last_of(L"\\/");
    return (folder == std::wstring::npos ? L"" : module.substr(0, folder + 1)) + L"image.bmp";
}

// /p: the window to draw into, and its size for the screen's.
bool PrepareWindowTarget(HWND preview) {
    RECT client = {};
    if (!IsWindow(preview) || !GetClientRect(preview, &client)) return false;
    g_display.displayDevice.target = DisplayTarget::Window;
    g_display.displayDevice.presentToWindow = PresentToWindow;
    g_motion.screenSize.width = client.right > 1 ? client.right : 1;
    g_motion.screenSize.height = client.bottom > 1 ? client.bottom : 1;
    s_screensaver.previewWindow = preview;
    return true;
}

}  // namespace

bool PrepareWindowsRun(WindowPlan* plan) {
    const std::vector<std::wstring> arguments = CommandLineArguments();
    const SaverSwitch saver = ReadSaverSwitch(arguments, IsScreensaverFileName(ModuleFileName()));
    plan->exitStatus = 2;
    if (!saver.error.empty()) {
        ShowRefusal(saver.error);
        return false;
    }
    if (saver.mode == SaverMode::Settings) {
        plan->exitStatus = RunSettingsDialog(reinterpret_cast<HWND>(saver.window));
        return false;
    }

    // The setting options, as on Linux; /c's saved values stand where none is given.
    std::vector<std::string> rest;
    for (size_t i = saver.taken; i < arguments.size(); ++i)
        rest.push_back(NarrowText(arguments[i]));
    SettingOptions options = ParseSettingOptions(rest);
    if (!options.error.empty()) {
        ShowRefusal(WideText(options.error));
        return false;
    }
    const SavedSettings saved = LoadSavedSettings();
    for (int32_t i = 0; i < MotionParameterCount; ++i) {
        if (options.given[i] || !saved.options.given[i]) continue;
        options.given[i] = true;
        options.shown[i] = saved.options.shown[i];
    }
    ApplySettingOptions(options, g_motion);

    std::vector<std::wstring> pictures;
    for (const std::string& other : options.others) {
        // "--" ends the options; what follows is a picture whatever its name.
        if (other != "--" || !pictures.empty()) pictures.push_back(WideText(other));
    }
    if (saver.mode != SaverMode::Program && pictures.empty())
        pictures.push_back(saved.picture.empty() ? DemoPicture() : saved.picture);
    if (const int status = TakePictureArgument(pictures)) {
        plan->exitStatus = status;
        return false;
    }

    plan->exitStatus = 0;
    s_screensaver.mode = saver.mode;
    if (saver.mode == SaverMode::Program) return true;
    plan->procedure = ScreensaverProcedure;
    // A screensaver shows the picture alone: no key can bring the panel up. The system, which
    // started it, still turns the display off when its power settings say so.
    g_motion.panelVisible = 0;
    g_display.displayDevice.keepDisplayOn = false;
    if (saver.mode == SaverMode::Run) {
        GetCursorPos(&s_screensaver.startPointer);
        return true;
    }
    // A preview window that has gone already leaves nothing to do.
    if (!PrepareWindowTarget(reinterpret_cast<HWND>(saver.window))) return false;
    plan->parent = s_screensaver.previewWindow;
    plan->style = WS_CHILD | WS_VISIBLE;
    return true;
}
