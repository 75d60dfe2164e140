// SPDX-License-Identifier: MIT
// Frames shown in SDL's X11 window through the X Present extension, paced by the server's
// vertical-blank clock: MIT-SHM pixmaps of the window's depth, each presented at the refresh
// after the last one queued and drawn into again only once the server reports it idle. Works
// through xcb on SDL's own Xlib connection; SDL keeps the window and its events.
#pragma once

#include <cstdint>

#include "platform/frames/frame_log.h"
#include "platform/reason.h"

struct SDL_Window;

// Frames queued but not yet on the screen when X11PresentShow returns is one less than this.
// Two in flight give a frame the whole of the next refresh to be drawn in, so a busy machine
// does not make it miss its vblank; a key press is then on the screen two refreshes after the
// pass that handled it began.
constexpr int kX11FramesInFlight = 2;

// What the server reported of one presented frame, as the frame log writes it: keyUs is the
// one given to X11PresentShow.
using X11PresentedFrame = FrameLogFrame;
using X11PresentedHook = void (*)(const X11PresentedFrame& frame);

// Sets presentation up in the window (hidden or shown). False, with a one-line reason, when
// the window is not an X11 one or the server lacks Present 1.2 or a 24-bit 0xRRGGBB visual for
// it; nothing is left behind then. The frames' memory is shared with the server as a file
// descriptor (MIT-SHM 1.2), else as a SysV segment, else copied in (PutImage): a way the
// server refuses is given up for good, with a note in the frame log. The hook hears of every frame
// as the server reports it, in order.
bool X11PresentOpen(SDL_Window* window, X11PresentedHook hook, Reason* reason);
// Frees the pixmaps. With connectionUsable false (the server is gone) nothing is sent.
void X11PresentClose(bool connectionUsable);
bool X11PresentIsOpen();

// Shared memory that the next X11PresentShow sends without a copy, for a width x height frame
// (pitch width * 4) when that is the window's size; null otherwise, or when every pixmap is
// still in the server's use. It holds an earlier frame. Valid until the next X11PresentShow.
uint32_t* X11PresentFrameMemory(int width, int height);

// Queues the frame for the refresh after the last one queued, from the window's top-left
// corner (what it does not cover is black), then waits until fewer than kX11FramesInFlight
// frames are queued and a pixmap is free for the next one. Never busy-waits; a server that
// stops answering is waited for a bounded time. False when the server has not completed a
// frame for so long that presentation has failed, or, with the reason in refused, when the
// server takes no pixmap for the frames at all (for good): the caller then shows frames another
// way. keyUs is only handed back with the frame (0: no key came in before it was drawn).
bool X11PresentShow(const uint32_t* pixels, int width, int height, int pitchBytes, long long keyUs,
                    Reason* refused);

// Waits for the server's next vertical blank (bounded); false when it did not come.
bool X11PresentWaitForVerticalBlank();

// The refresh interval measured from the server's clock (its ust over its msc) over the last
// one to two seconds, in nanoseconds; 0 until two refreshes have been reported. Only rates of
// 24 to 500 Hz count.
long long X11PresentRefreshNs();

// Whether the server is Xwayland (it has the XWAYLAND extension): its refreshes are its own
// timer's, and the Wayland compositor may show fewer of its frames than it completes.
bool X11PresentOnXwayland();

// The frames the server has reported as shown (or skipped) since Present was opened.
long long X11PresentCompletedFrames();
