// SPDX-License-Identifier: MIT
// Whether the X server that DISPLAY names is there and answers, found over a socket of our
// own before any library connects to it: a server that is stopped, or a socket that accepts
// and never replies, would otherwise hold the connecting call for good. POSIX only.
#pragma once

enum class X11Reach {
    NotProbed,  // DISPLAY is unset or names a server over the network
    Answers,    // the server replied to a connection request
    NoServer,   // nothing listens under the display's number
    Silent,     // it accepted the connection but did not reply within the deadline
    GivenUp,    // the program was asked to end while waiting
};

// Probes the server DISPLAY names, waiting at most kX11AnswerDeadlineMs for its reply (less
// when asked to end). The first result that is not Answers is kept: later calls return it at
// once, so a silent server costs one deadline in a run. The first connection the server
// accepts stays open until X11ProbeRelease: a server resets when its last client leaves
// (unless run with -noreset), and the probe closing while it is the only client would reset
// the server under the connection and window SDL is making next.
X11Reach X11ProbeDisplay();
constexpr int kX11AnswerDeadlineMs = 4000;
// Closes the connection the probe kept, once another of the program's is up for good.
void X11ProbeRelease();

// Whether the server DISPLAY names replies to a new connection within deadlineMs: one that is
// ending may still listen a while, but takes no new client.
bool X11ServerReplies(int deadlineMs);

// Whether something still listens under DISPLAY's number now (a server that went away
// leaves at most a dead socket file): told apart from a connection the server closed itself.
bool X11ServerListening();
