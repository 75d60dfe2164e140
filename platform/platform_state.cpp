// SPDX-License-Identifier: MIT
// State that every part of the shared platform code reads: live-object counts, injected faults
// and the display's last error, and the registry of every module's record (platform_state.h).
// Tests reach it through the headless backend.
#include <time.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/diagnostics.h"
#include "platform/platform_shared.h"
#include "platform/platform_state.h"

namespace {

using PlatformRegistry =
    std::array<std::vector<PlatformRecordEntry*>, size_t(PlatformResetOrder::Count)>;

// Made on first use: records enter it from their constructors, in any file's static start-up.
PlatformRegistry& Registry() {
    static PlatformRegistry registry;
    return registry;
}

struct PlatformCore {
    std::array<int, size_t(PlatformFault::Count)> faults{};  // remaining occurrences, -1 forever
    std::string displayError;
    bool displayGivenUp = false;  // the opening ended because the program was asked to end
};

PlatformRecord<PlatformCore> s_core(PlatformResetOrder::Platform);

}  // namespace

PlatformRecord<PlatformCounts> g_platformCounts(PlatformResetOrder::Platform);

PlatformRecordEntry::PlatformRecordEntry(PlatformResetOrder order) {
    Registry()[size_t(order)].push_back(this);
}

void PlatformResetState() {
    for (const std::vector<PlatformRecordEntry*>& records : Registry()) {
        for (PlatformRecordEntry* record : records) {
            record->Reset();
        }
    }
}

void PlatformSetFault(PlatformFault fault, int times) { s_core->faults[size_t(fault)] = times; }

void PlatformClearFaults() { s_core->faults.fill(0); }

bool PlatformTakeFault(PlatformFault fault) {
    int& left = s_core->faults[size_t(fault)];
    if (left == 0) {
        return false;
    }
    if (left > 0) {
        --left;
    }
    return true;
}

const char* PlatformLastDisplayError() { return s_core->displayError.c_str(); }

bool PlatformDisplayGivenUp() { return s_core->displayGivenUp; }

bool PlatformOpenDisplay() {
    Reason reason;
    if (!BackendOpenDisplay(&reason)) {
        s_core->displayError =
            reason.text.empty() ? "the display could not be opened" : reason.text;
        s_core->displayGivenUp = PlatformQuitRequested();
        return false;
    }
    s_core->displayError.clear();
    return true;
}

void PlatformNoteDisplayError(const Reason& reason) {
    if (!reason.text.empty()) {
        s_core->displayError = reason.text;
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
