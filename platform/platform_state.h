// SPDX-License-Identifier: MIT
// The shared platform code's state: one record per module, each a PlatformRecord, which enters
// itself in the one registry that PlatformResetState (platform_shared.h) resets. Being a
// PlatformRecord is what makes a record part of the reset, so none can be left out; the order
// of the reset is the one list below. (The real backends' records are never reset in the
// program: it starts once, and only tests reset.)
#pragma once

// The order the records are reset in, first to last, and why.
enum class PlatformResetOrder {
    Surfaces,    // first: a surface gives back its device context and any frame the backend lent
    DirectDraw,  // the objects give the full screen up, telling no window
    Gdi,         // contexts, bitmaps and fonts, which nothing refers to any more
    Windows,     // the native window goes; no window procedure is called
    Boxes,
    Timers,
    Reports,
    Platform,  // live-object counts, injected faults, the display's last error
    Backend,   // last: the backend's own record, which the others may have called into
    Count,
};

class PlatformRecordEntry {
public:
    virtual void Reset() = 0;

protected:
    explicit PlatformRecordEntry(PlatformResetOrder order);
    ~PlatformRecordEntry() = default;
};

// A module's record. Reset frees what it owns (freeOwned, for what its members' destructors
// do not free, such as objects kept by raw pointer), then makes it anew.
template <typename State>
class PlatformRecord final : public PlatformRecordEntry {
public:
    explicit PlatformRecord(PlatformResetOrder order, void (*freeOwned)(State&) = nullptr)
        : PlatformRecordEntry(order), freeOwned_(freeOwned) {}
    State* operator->() { return &state_; }
    State& operator*() { return state_; }

    void Reset() override {
        if (freeOwned_) {
            freeOwned_(state_);
        }
        state_ = State();
    }

private:
    State state_{};
    void (*freeOwned_)(State&);
};
