// SPDX-License-Identifier: MIT
// The test run's preview host: a window of a known client size, as the Control Panel passes its
// preview to a screensaver's /p, and a report of the child windows other processes put in it.
//
//   preview_host.exe REPORT_FILE SECONDS
//
// REPORT_FILE is rewritten five times a second: "HWND PID X Y" (the window's handle, in decimal
// as /p takes it, this process's id and where its client area is on the screen), then "child PID WIDTH HEIGHT VISIBLE" for each child
// window. The window is destroyed after SECONDS, and the program ends with 0.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kClientWidth = 320, kClientHeight = 240;
constexpr UINT_PTR kEndTimer = 1, kReportTimer = 2;
constexpr UINT kReportMilliseconds = 200;

const char* s_reportFile = nullptr;

BOOL CALLBACK AddChild(HWND child, LPARAM lines) {
    DWORD process = 0;
    GetWindowThreadProcessId(child, &process);
    RECT client = {};
    GetClientRect(child, &client);
    char line[128];
    snprintf(line, sizeof(line), "child %lu %ld %ld %d\n", process, client.right, client.bottom,
             IsWindowVisible(child) ? 1 : 0);
    *reinterpret_cast<std::string*>(lines) += line;
    return TRUE;
}

// Written whole to a file beside the report, then moved over it, so a reader never sees half.
void WriteReport(HWND hwnd) {
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    char head[96];
    snprintf(head, sizeof(head), "%llu %lu %ld %ld\n",
             static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(hwnd)),
             GetCurrentProcessId(), origin.x, origin.y);
    std::string lines = head;
    EnumChildWindows(hwnd, AddChild, reinterpret_cast<LPARAM>(&lines));
    const std::string partial = std::string(s_reportFile) + ".partial";
    FILE* file = fopen(partial.c_str(), "w");
    if (file == nullptr) return;
    fputs(lines.c_str(), file);
    fclose(file);
    MoveFileExA(partial.c_str(), s_reportFile, MOVEFILE_REPLACE_EXISTING);
}

LRESULT CALLBACK HostProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam == kReportTimer) {
            WriteReport(hwnd);
        } else {
            DestroyWindow(hwnd);
        }
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    if (__argc != 3) return 2;
    s_reportFile = __argv[1];
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = HostProcedure;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = L"BrisvanePreviewHost";
    RegisterClassExW(&windowClass);
    // The Control Panel's preview clips its children, as this one does.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    RECT frame = {0, 0, kClientWidth, kClientHeight};
    AdjustWindowRect(&frame, style, FALSE);
    HWND hwnd = CreateWindowExW(0, windowClass.lpszClassName, L"Preview host", style, 100, 100,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                nullptr, instance, nullptr);
    if (hwnd == nullptr) return 1;
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    WriteReport(hwnd);
    SetTimer(hwnd, kReportTimer, kReportMilliseconds, nullptr);
    SetTimer(hwnd, kEndTimer, UINT(atoi(__argv[2])) * 1000, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
