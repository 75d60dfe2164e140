// SPDX-License-Identifier: MIT
// The X screen and its monitors (see x11_screen.h), read over an xcb connection of the
// program's own, so that SDL's event loop neither sees nor answers RandR's notifications:
// SDL's idea of the desktop is not asked, since it is wrong after the screen is resized.
#include "platform/x11/x11_screen.h"

#include "platform/platform_shared.h"
#include "platform/platform_state.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct X11Screen {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    int number = 0;                    // the screen DISPLAY names
    int count = 0;                     // screens of the server
    bool randr = false;                // RandR 1.5: monitors and notifications
    uint8_t firstEvent = 0;            // RandR's first event code
    int chosen = -1;                   // monitor covered; -1 the whole screen
    X11Area screen;                    // the whole screen, in pixels
    std::vector<X11Monitor> monitors;  // in RandR's order
    X11Area covered;                   // what X11ScreenArea said last
    long long refreshNs = 0;           // of the area covered; 0 when RandR does not say
    long long lookedNs = 0;            // when the monitors were last looked at unasked
    unsigned lookSequence = 0;         // that GetMonitors request while its reply is awaited
    xcb_window_t watched = 0;          // the program's window, whose destruction is told
    xcb_window_t made = 0;             // the window X11ScreenMakeWindow made; 0 for none
    xcb_atom_t protocols = 0;          // WM_PROTOCOLS, once a window is made
    xcb_atom_t close = 0;              // its WM_DELETE_WINDOW
};

constexpr long long kMonitorLookNs = 1000000000LL;

PlatformRecord<X11Screen> s_x11Screen(PlatformResetOrder::Backend);

// The atom of that name, made where the server has none yet; 0 when it does not answer.
xcb_atom_t X11Atom(const char* name) {
    xcb_connection_t* connection = s_x11Screen->connection;
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

void X11SetProperty(xcb_window_t window, const char* name, xcb_atom_t type, uint8_t format,
                    uint32_t length, const void* data) {
    xcb_change_property(s_x11Screen->connection, XCB_PROP_MODE_REPLACE, window, X11Atom(name), type,
                        format, length, data);
}

// The monitors of a GetMonitors reply, which is freed; none for a null one.
std::vector<X11Monitor> X11TakeMonitors(xcb_randr_get_monitors_reply_t* reply) {
    std::vector<X11Monitor> monitors;
    if (!reply) {
        return monitors;
    }
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        X11Monitor monitor;
        monitor.area = {it.data->x, it.data->y, it.data->width, it.data->height};
        monitor.primary = it.data->primary != 0;
        if (xcb_randr_monitor_info_outputs_length(it.data) > 0) {
            monitor.output = xcb_randr_monitor_info_outputs(it.data)[0];
        }
        monitors.push_back(monitor);
    }
    std::free(reply);
    return monitors;
}

void X11ScreenRead() {
    X11Screen& s = *s_x11Screen;
    auto* geometry =
        xcb_get_geometry_reply(s.connection, xcb_get_geometry(s.connection, s.root), nullptr);
    if (geometry) {
        s.screen = {0, 0, geometry->width, geometry->height};
    }
    std::free(geometry);
    s.monitors.clear();
    if (!s.randr) {
        return;
    }
    s.monitors = X11TakeMonitors(xcb_randr_get_monitors_reply(
        s.connection, xcb_randr_get_monitors(s.connection, s.root, 1), nullptr));
}

// RandR 1.5, whose monitors the program is put on, and its notifications of the screen.
bool X11ScreenAskRandr() {
    X11Screen& s = *s_x11Screen;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(s.connection, &xcb_randr_id);
    if (!randr || !randr->present) {
        return false;
    }
    auto* version = xcb_randr_query_version_reply(
        s.connection, xcb_randr_query_version(s.connection, 1, 5), nullptr);
    const bool recent = version && (version->major_version > 1 || version->minor_version >= 5);
    std::free(version);
    s.firstEvent = randr->first_event;
    if (recent) {
        xcb_randr_select_input(s.connection, s.root,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        xcb_flush(s.connection);
    }
    return recent;
}

// The outputs of the screen whose root is given that show something (connected, with a CRTC),
// and whether its primary output is one of them.
int X11ScreenShowingOutputs(xcb_window_t root, bool* primaryShows) {
    xcb_connection_t* connection = s_x11Screen->connection;
    auto* resources = xcb_randr_get_screen_resources_current_reply(
        connection, xcb_randr_get_screen_resources_current(connection, root), nullptr);
    auto* primary = xcb_randr_get_output_primary_reply(
        connection, xcb_randr_get_output_primary(connection, root), nullptr);
    int showing = 0;
    *primaryShows = false;
    const int count =
        resources ? xcb_randr_get_screen_resources_current_outputs_length(resources) : 0;
    const xcb_randr_output_t* outputs =
        resources ? xcb_randr_get_screen_resources_current_outputs(resources) : nullptr;
    for (int i = 0; i < count; ++i) {
        auto* output = xcb_randr_get_output_info_reply(
            connection,
            xcb_randr_get_output_info(connection, outputs[i], resources->config_timestamp),
            nullptr);
        if (output && output->connection == XCB_RANDR_CONNECTION_CONNECTED && output->crtc) {
            ++showing;
            *primaryShows = *primaryShows || (primary && primary->output == outputs[i]);
        }
        std::free(output);
    }
    std::free(primary);
    std::free(resources);
    return showing;
}

bool X11SameMonitors(const std::vector<X11Monitor>& a, const std::vector<X11Monitor>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (!(a[i].area == b[i].area) || a[i].primary != b[i].primary ||
            a[i].output != b[i].output) {
            return false;
        }
    }
    return true;
}

// The refresh interval of the mode output shows, 0 when it shows none.
long long X11OutputRefreshNs(xcb_randr_output_t output) {
    xcb_connection_t* connection = s_x11Screen->connection;
    auto* resources = xcb_randr_get_screen_resources_current_reply(
        connection, xcb_randr_get_screen_resources_current(connection, s_x11Screen->root), nullptr);
    if (!resources) {
        return 0;
    }
    const xcb_timestamp_t when = resources->config_timestamp;
    auto* info = xcb_randr_get_output_info_reply(
        connection, xcb_randr_get_output_info(connection, output, when), nullptr);
    auto* crtc =
        info && info->crtc
            ? xcb_randr_get_crtc_info_reply(
                  connection, xcb_randr_get_crtc_info(connection, info->crtc, when), nullptr)
            : nullptr;
    long long refreshNs = 0;
    const xcb_randr_mode_info_t* modes = xcb_randr_get_screen_resources_current_modes(resources);
    const int count = xcb_randr_get_screen_resources_current_modes_length(resources);
    for (int i = 0; crtc && i < count; ++i) {
        const xcb_randr_mode_info_t& mode = modes[i];
        if (mode.id == crtc->mode && mode.dot_clock > 0) {
            refreshNs = 1000000000LL * mode.htotal * mode.vtotal / mode.dot_clock;
        }
    }
    std::free(crtc);
    std::free(info);
    std::free(resources);
    return refreshNs;
}

// The output whose mode the area covered shows: see X11ScreenRefreshNs.
xcb_randr_output_t X11CoveredOutput() {
    X11Screen& s = *s_x11Screen;
    if (s.chosen >= 0 && s.chosen < int(s.monitors.size())) {
        return s.monitors[size_t(s.chosen)].output;
    }
    auto* primary = xcb_randr_get_output_primary_reply(
        s.connection, xcb_randr_get_output_primary(s.connection, s.root), nullptr);
    xcb_randr_output_t output = primary ? primary->output : 0;
    std::free(primary);
    for (const X11Monitor& monitor : s.monitors) {
        if (!output) {
            output = monitor.output;
        }
    }
    return output;
}

void X11ScreenReadRate() {
    X11Screen& s = *s_x11Screen;
    const xcb_randr_output_t output = s.randr ? X11CoveredOutput() : 0;
    s.refreshNs = output ? X11OutputRefreshNs(output) : 0;
}

}  // namespace

bool operator==(const X11Area& a, const X11Area& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

bool X11ScreenOpen() {
    X11Screen& s = *s_x11Screen;
    if (s.connection) {
        return true;
    }
    int number = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &number);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    s = X11Screen();
    s.connection = connection;
    s.number = number;
    int index = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it), ++index) {
        if (index == number) {
            s.root = it.data->root;
        }
    }
    s.count = index;
    if (!s.root) {
        X11ScreenClose();
        return false;
    }
    s.randr = X11ScreenAskRandr();
    X11ScreenRead();
    s.covered = X11ScreenArea();
    X11ScreenReadRate();
    return true;
}

void X11ScreenClose() {
    if (s_x11Screen->connection) {
        xcb_disconnect(s_x11Screen->connection);
    }
    *s_x11Screen = X11Screen();
}

bool X11ScreenIsOpen() { return s_x11Screen->connection != nullptr; }

int X11ScreenNumber() { return s_x11Screen->number; }

int X11ScreenCount() { return s_x11Screen->count; }

int X11ScreenFirstSdlDisplay() {
    X11Screen& s = *s_x11Screen;
    if (!s.connection || !s.randr) {
        return 0;
    }
    int before = 0, index = 0;
    bool primaryShows = false;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(s.connection)); it.rem;
         xcb_screen_next(&it), ++index) {
        bool screenPrimary = false;
        const int showing = X11ScreenShowingOutputs(it.data->root, &screenPrimary);
        if (index == s.number) {
            primaryShows = screenPrimary;
            break;
        }
        before += showing;
    }
    // DISPLAY's screen's primary output is SDL's first display; without one, the screen's
    // outputs come after the earlier screens'.
    return primaryShows ? 0 : before;
}

const std::vector<X11Monitor>& X11ScreenMonitors() { return s_x11Screen->monitors; }

void X11ScreenChoose(int index) {
    s_x11Screen->chosen = index;
    s_x11Screen->covered = X11ScreenArea();
    X11ScreenReadRate();
}

long long X11ScreenRefreshNs() { return s_x11Screen->refreshNs; }

X11Area X11ScreenArea() {
    const X11Screen& s = *s_x11Screen;
    // A chosen monitor that has gone leaves the whole screen.
    if (s.chosen >= 0 && s.chosen < int(s.monitors.size())) {
        return s.monitors[size_t(s.chosen)].area;
    }
    return s.screen;
}

unsigned X11ScreenMakeWindow(const char* title) {
    X11Screen& s = *s_x11Screen;
    if (!s.connection || xcb_connection_has_error(s.connection)) {
        return 0;
    }
    X11ScreenDestroyMadeWindow();
    const X11Area area = X11ScreenArea();
    uint32_t black = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(s.connection)); it.rem;
         xcb_screen_next(&it)) {
        if (it.data->root == s.root) {
            black = it.data->black_pixel;
        }
    }
    s.made = xcb_generate_id(s.connection);
    xcb_create_window(s.connection, XCB_COPY_FROM_PARENT, s.made, s.root, int16_t(area.x),
                      int16_t(area.y), uint16_t(area.width > 0 ? area.width : 1),
                      uint16_t(area.height > 0 ? area.height : 1), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, &black);
    const uint32_t titleLength = uint32_t(std::strlen(title));
    X11SetProperty(s.made, "WM_NAME", XCB_ATOM_STRING, 8, titleLength, title);
    X11SetProperty(s.made, "_NET_WM_NAME", X11Atom("UTF8_STRING"), 8, titleLength, title);
    const char windowClass[] = "brisvane\0brisvane";
    X11SetProperty(s.made, "WM_CLASS", XCB_ATOM_STRING, 8, sizeof(windowClass), windowClass);
    // A window manager's close is sent to the window's maker, this connection, not to SDL's.
    s.protocols = X11Atom("WM_PROTOCOLS");
    s.close = X11Atom("WM_DELETE_WINDOW");
    X11SetProperty(s.made, "WM_PROTOCOLS", XCB_ATOM_ATOM, 32, 1, &s.close);
    // Set before the window is mapped, so that a window manager maps it full screen.
    const xcb_atom_t fullscreen = X11Atom("_NET_WM_STATE_FULLSCREEN");
    X11SetProperty(s.made, "_NET_WM_STATE", XCB_ATOM_ATOM, 32, 1, &fullscreen);
    xcb_flush(s.connection);
    return s.made;
}

unsigned X11ScreenMadeWindow() { return s_x11Screen->made; }

void X11ScreenDestroyMadeWindow() {
    X11Screen& s = *s_x11Screen;
    if (s.made && s.connection && !xcb_connection_has_error(s.connection)) {
        xcb_destroy_window(s.connection, s.made);
        xcb_flush(s.connection);
    }
    s.made = 0;
}

void X11ScreenWatchWindow(unsigned window) {
    X11Screen& s = *s_x11Screen;
    if (!s.connection || xcb_connection_has_error(s.connection) || s.watched == window) {
        return;
    }
    s.watched = window;
    if (window == 0) {
        return;
    }
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(s.connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(s.connection);
}

X11ScreenNews X11ScreenFollow() {
    X11Screen& s = *s_x11Screen;
    X11ScreenNews news;
    if (!s.connection || xcb_connection_has_error(s.connection)) {
        return news;
    }
    bool told = false;
    // Only RandR's events and the window's structure were asked for; the server sends every
    // client a few more (a keyboard's new mapping), which are dropped here.
    while (xcb_generic_event_t* event = xcb_poll_for_event(s.connection)) {
        const int type = event->response_type & 0x7f;
        const int code = type - s.firstEvent;
        told = told || code == XCB_RANDR_SCREEN_CHANGE_NOTIFY || code == XCB_RANDR_NOTIFY;
        news.windowGone =
            news.windowGone ||
            (type == XCB_DESTROY_NOTIFY && s.watched != 0 &&
             reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == s.watched);
        const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        news.closeAsked =
            news.closeAsked || (type == XCB_CLIENT_MESSAGE && s.made != 0 &&
                                message->window == s.made && message->type == s.protocols &&
                                message->format == 32 && message->data.data32[0] == s.close);
        std::free(event);
    }
    // A monitor set or moved by SetMonitor (xrandr --setmonitor) comes with no notification:
    // the list is asked for again once a second, and its reply taken when it has come, so that
    // a server that is stopped holds nothing up.
    const long long nowNs = PlatformMonotonicNs();
    if (!told && s.randr && s.lookSequence == 0 && nowNs - s.lookedNs >= kMonitorLookNs) {
        s.lookedNs = nowNs;
        s.lookSequence = xcb_randr_get_monitors(s.connection, s.root, 1).sequence;
        xcb_flush(s.connection);
    }
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    if (s.lookSequence != 0 && xcb_poll_for_reply(s.connection, s.lookSequence, &reply, &error)) {
        s.lookSequence = 0;
        std::free(error);
        const std::vector<X11Monitor> now =
            X11TakeMonitors(static_cast<xcb_randr_get_monitors_reply_t*>(reply));
        told = told || (reply && !X11SameMonitors(now, s.monitors));
    }
    if (!told) {
        return news;
    }
    X11ScreenRead();
    const X11Area now = X11ScreenArea();
    news.area = !(now == s.covered);
    s.covered = now;
    const long long refreshNs = s.refreshNs;
    X11ScreenReadRate();
    news.rate = s.refreshNs != refreshNs;
    return news;
}
