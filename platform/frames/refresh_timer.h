// SPDX-License-Identifier: MIT
// Frame half: the one pacing timer of the presenters that have no vertical-blank clock to wait on:
// frames held to a cadence of the display's refresh rate, slept for with PlatformSleepUntilNs.
#pragma once

struct RefreshTimer {
    long long nextDeadlineNs = 0;  // monotonic time the next frame is due; 0 before the first
};

// Sleeps until the next slot of a cadence of periodNs. restart (or a first wait) starts the
// cadence at now, for a display whose own wait kept it. A late frame goes out at the first slot
// after it is ready, as a display would show it, so the frames after it are never hurried.
void RefreshTimerWait(RefreshTimer* timer, long long periodNs, bool restart = false);
