// SPDX-License-Identifier: MIT
// Win32 layer: modal message boxes, shared by every Linux backend: the box's nested message loop,
// its text reported on standard error, and what the box being shown is, for the tests' screen. The
// backend draws the box itself.
#include <string>

#include "platform/backend.h"
#include "platform/diagnostics.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"
#include "platform/win32.h"

namespace {

struct BoxState {
    int depth = 0;         // boxes open, one inside the other
    HWND owner = nullptr;  // of the innermost box
    UINT type = 0;
    bool quit = false;  // the innermost box's nested loop has taken WM_QUIT
};

PlatformRecord<BoxState> s_boxes(PlatformResetOrder::Boxes);

// The icon that a message box type's MB_ICON* bits ask for.
BackendBoxIcon BoxIcon(UINT type) {
    switch (type & 0xF0) {
    case 0x10: return BackendBoxIcon::Error;        // MB_ICONHAND, MB_ICONERROR
    case 0x30: return BackendBoxIcon::Warning;      // MB_ICONEXCLAMATION
    case 0x20:                                      // MB_ICONQUESTION
    case 0x40: return BackendBoxIcon::Information;  // MB_ICONASTERISK
    default: return BackendBoxIcon::None;
    }
}

// The nested loop of an open message box: dispatches what is queued. WM_QUIT ends the box's
// loop and is put back for the loop outside, as the system's boxes do.
void PumpNestedBoxMessages() {
    if (s_boxes->quit) {
        return;
    }
    MSG msg;
    for (int handled = 0; handled < 100000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
         ++handled) {
        if (msg.message == WM_QUIT) {
            s_boxes->quit = true;
            PostQuitMessage(int(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

}  // namespace

PlatformBoxContext PlatformCurrentBox() { return {s_boxes->owner, s_boxes->type, s_boxes->depth}; }

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    if (!text) {
        text = "";
    }
    if (!caption) {
        caption = "Error";
    }
    const BoxState outer = *s_boxes;
    *s_boxes = BoxState{outer.depth + 1, owner, type, false};
    // Without a display no box can be shown, and a terminal keeps its line after the box is
    // gone, so the box is also reported: by the display's reason when there is one, which says
    // in the user's words what the box's text says in the program's.
    const char* reason = PlatformLastDisplayError();
    PlatformReport(ReportTopic::Display, reason[0] ? reason : text);
    BackendMessageBox(text, caption, BoxIcon(type), &PumpNestedBoxMessages);
    *s_boxes = outer;
    return IDOK;
}
