// SPDX-License-Identifier: MIT
// State that every part of the shared platform code reads: live-object counts, injected faults
// and the display's last error. Tests reach it through the headless backend.
#include <time.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/diagnostics.h"
#include "platform/platform_shared.h"

PlatformCounts g_platformCounts;

namespace {

std::array<int, size_t(PlatformFault::Count)> s_faults{};  // remaining occurrences, -1 forever
std::string s_displayError;

}  // namespace

void PlatformSetFault(PlatformFault fault, int times) { s_faults[size_t(fault)] = times; }

void PlatformClearFaults() { s_faults.fill(0); }

bool PlatformTakeFault(PlatformFault fault) {
    int& left = s_faults[size_t(fault)];
    if (left == 0) {
        return false;
    }
    if (left > 0) {
        --left;
    }
    return true;
}

const char* PlatformLastDisplayError() { return s_displayError.c_str(); }

bool PlatformOpenDisplay() {
    Reason reason;
    if (!BackendOpenDisplay(&reason)) {
        s_displayError = reason.text.empty() ? "the display could not be opened" : reason.text;
        return false;
    }
    s_displayError.clear();
    return true;
}

void PlatformNoteDisplayError(const Reason& reason) {
    if (!reason.text.empty()) {
        s_displayError = reason.text;
    }
}

long long PlatformMonotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void PlatformSleepUntilNs(long long deadline) {
    timespec until;
    until.tv_sec = time_t(deadline / 1000000000LL);
    until.tv_nsec = long(deadline % 1000000000LL);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {}
}

void PlatformResetState() {
    // Surfaces first: they give back their device contexts, which the GDI reset then no
    // longer sees. Windows last, and without calling any window procedure.
    PlatformResetDirectDraw();
    PlatformResetGdi();
    PlatformResetWindows();
    PlatformResetBoxes();
    PlatformClearFaults();
    PlatformResetReports();
    PlatformResetQuitRequest();
    PlatformResetPictureFile();
    s_displayError.clear();
    g_platformCounts = PlatformCounts();
}
