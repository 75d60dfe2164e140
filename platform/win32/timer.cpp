// SPDX-License-Identifier: MIT
// Win32 layer: the clock and the waitable timers of win32.h, on the screen backend's clock
// (backend.h), so that on the headless screen a wait moves that clock on instead of taking real
// time.
#include <algorithm>
#include <unordered_set>

#include "platform/backend.h"
#include "platform/platform_state.h"
#include "platform/win32.h"

namespace {

struct PlatformTimer {
    long long dueNs = 0;  // the backend clock's time the timer is due
    bool armed = false;
};

struct TimerState {
    std::unordered_set<PlatformTimer*> timers;
};

void FreeTimers(TimerState& state) {
    for (PlatformTimer* timer : state.timers) {
        delete timer;
    }
}

PlatformRecord<TimerState> s_timers(PlatformResetOrder::Timers, FreeTimers);

PlatformTimer* LookUpTimer(HANDLE handle) {
    auto* timer = static_cast<PlatformTimer*>(handle);
    return s_timers->timers.count(timer) ? timer : nullptr;
}

}  // namespace

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
    if (!count) return FALSE;
    count->QuadPart = BackendNowNs();
    return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (!frequency) return FALSE;
    frequency->QuadPart = 1000000000LL;
    return TRUE;
}

HANDLE WINAPI CreateWaitableTimerExW(void* attributes, LPCWSTR name, DWORD flags, DWORD) {
    if (attributes || name || (flags & ~DWORD(CREATE_WAITABLE_TIMER_HIGH_RESOLUTION))) {
        return nullptr;
    }
    auto* timer = new PlatformTimer;
    s_timers->timers.insert(timer);
    return timer;
}

BOOL WINAPI SetWaitableTimer(HANDLE handle, const LARGE_INTEGER* dueTime, LONG period,
                             void* completion, void* argument, BOOL) {
    PlatformTimer* timer = LookUpTimer(handle);
    if (!timer || !dueTime || dueTime->QuadPart > 0 || period != 0 || completion || argument) {
        return FALSE;
    }
    timer->dueNs = BackendNowNs() - dueTime->QuadPart * 100;
    timer->armed = true;
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    PlatformTimer* timer = LookUpTimer(handle);
    if (!timer || !timer->armed) {
        return WAIT_FAILED;  // an unarmed timer would never be due
    }
    const long long now = BackendNowNs();
    const long long limit =
        milliseconds == INFINITE ? timer->dueNs : now + milliseconds * 1000000LL;
    BackendSleepUntilNs(std::min(timer->dueNs, limit));
    if (BackendNowNs() < timer->dueNs) {
        return WAIT_TIMEOUT;
    }
    timer->armed = false;
    return WAIT_OBJECT_0;
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    PlatformTimer* timer = LookUpTimer(handle);
    if (!timer) return FALSE;
    s_timers->timers.erase(timer);
    delete timer;
    return TRUE;
}
