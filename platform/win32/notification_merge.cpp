// SPDX-License-Identifier: MIT
// Win32 layer: merging what the native window reports into what still waits in the message queue,
// so that a program taking one message a frame is never behind by states already superseded.
#include <algorithm>
#include <deque>

#include "platform/platform_shared.h"

bool PlatformMergeNotification(std::deque<MSG>& queue, const MSG& posted) {
    const bool merges =
        posted.message == WM_ACTIVATE || posted.message == WM_MOVE || posted.message == WM_SIZE;
    if (!merges) {
        return false;
    }
    const auto waiting = std::find_if(queue.begin(), queue.end(), [&](const MSG& msg) {
        return msg.hwnd == posted.hwnd && msg.message == posted.message;
    });
    if (waiting == queue.end()) {
        return false;
    }
    if (posted.message == WM_ACTIVATE) {
        // Only changes of the focus are posted, so the waiting one is the opposite change:
        // together they leave the window as it was told last.
        queue.erase(waiting);
    } else {
        waiting->wParam = posted.wParam;  // the latest place, where the first one waited
        waiting->lParam = posted.lParam;
    }
    return true;
}
