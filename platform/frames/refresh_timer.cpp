// SPDX-License-Identifier: MIT
// Frame half: the pacing timer of refresh_timer.h.
#include "platform/frames/refresh_timer.h"

#include "platform/platform_shared.h"

// A late call rounds its lateness up to whole periods, so the deadline lands on the first slot at
// or after now: deadline 100, period 10, now 125 gives 130.
void RefreshTimerWait(RefreshTimer* timer, long long periodNs, bool restart) {
    const long long now = PlatformMonotonicNs();
    if (timer->nextDeadlineNs == 0 || restart) {
        timer->nextDeadlineNs = now;
    } else if (now > timer->nextDeadlineNs) {
        timer->nextDeadlineNs += (now - timer->nextDeadlineNs + periodNs - 1) / periodNs * periodNs;
    }
    PlatformSleepUntilNs(timer->nextDeadlineNs);
    timer->nextDeadlineNs += periodNs;
}
