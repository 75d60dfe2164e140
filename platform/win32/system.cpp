// SPDX-License-Identifier: MIT
// Win32 layer: the kernel calls and screen metrics of win32.h, shared by every Linux backend: the
// module handle, lstrcpyA, the screen's size as the backend reports it, and the thread's execution
// state.
#include <cstring>

#include "platform/backend.h"
#include "platform/platform_state.h"
#include "platform/win32.h"

namespace {

// A stand-in that only needs a distinct, stable address.
HINSTANCE__ s_moduleHandle;

struct ExecutionState {
    EXECUTION_STATE flags = ES_CONTINUOUS;  // as SetThreadExecutionState last set it
};

PlatformRecord<ExecutionState> s_execution(PlatformResetOrder::Platform);

}  // namespace

int WINAPI GetSystemMetrics(int index) {
    int width = 0, height = 0;
    if (index != SM_CXSCREEN && index != SM_CYSCREEN) {
        return 0;
    }
    BackendScreenSize(&width, &height);
    return index == SM_CXSCREEN ? width : height;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    return moduleName ? nullptr : &s_moduleHandle;
}

LPSTR WINAPI lstrcpyA(LPSTR destination, LPCSTR source) {
    if (!destination || !source) {
        return nullptr;
    }
    return std::strcpy(destination, source);
}

EXECUTION_STATE WINAPI SetThreadExecutionState(EXECUTION_STATE flags) {
    const EXECUTION_STATE before = s_execution->flags;
    if (flags & ES_CONTINUOUS) {
        s_execution->flags = flags;
    }
    return before;
}
