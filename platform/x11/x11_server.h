// SPDX-License-Identifier: MIT
// What the X server offers X Present's frames (x11_present.h): whether a visual takes
// 0x00RRGGBB pixels, whether memory can be shared over the connection, whether the server is
// Xwayland, and the frames' memory attached to it. xcb only.
#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>

// True when a checked request succeeded; its error, if any, is freed (its code kept in
// errorCode where asked, 0 on success).
bool X11RequestSucceeded(xcb_connection_t* connection, xcb_void_cookie_t cookie,
                         int* errorCode = nullptr);

// Whether the visual draws 0x00RRGGBB pixels of 32 bits at the given depth.
bool X11VisualIsRgb32(xcb_connection_t* connection, xcb_visualid_t visualId, uint8_t depth);

// Whether the connection is a local socket, over which descriptors pass and memory is shared
// at all: a descriptor sent over TCP (ssh's forwarding) would break the connection itself.
bool X11ConnectionIsLocal(xcb_connection_t* connection);

// Whether the server is Xwayland: its XWAYLAND extension (Xwayland 23.1 on), or before that
// the names it gives its RandR outputs (XWAYLAND0, ...), asked of the screen of window.
bool X11ServerIsXwayland(xcb_connection_t* connection, xcb_window_t window);

// The frame's memory in a SysV segment the server attaches as segment; null when it cannot be
// made, or the server refuses it (its error code in errorCode).
void* X11AttachSysV(xcb_connection_t* connection, size_t bytes, xcb_shm_seg_t segment,
                    int* errorCode);
// The frame's memory in a memfd the server maps through the descriptor sent to it (xcb closes
// our copy of it once sent); null when it cannot be made or the server refuses it.
void* X11AttachFileDescriptor(xcb_connection_t* connection, size_t bytes, xcb_shm_seg_t segment,
                              int* errorCode);
