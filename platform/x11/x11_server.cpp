// SPDX-License-Identifier: MIT
// What the X server offers X Present's frames (x11_server.h): the visual's pixels, the kind of
// connection, Xwayland's marks, and the frames' memory attached as a segment or a descriptor.
#include "platform/x11/x11_server.h"

#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/randr.h>

#include <cstdlib>
#include <cstring>

// Answers what the X server can take for shared-memory frames: whether a visual stores 32-bit
// 0x00RRGGBB pixels, whether the connection runs over a Unix socket, whether the server is
// Xwayland, and frame memory made and attached either as a SysV segment or as a memfd descriptor.
// X11RequestSucceeded turns each checked attach request into a bool and an error code, so both
// attach paths block until the server answers. Each reply and error xcb hands back is freed before
// returning.
bool X11RequestSucceeded(xcb_connection_t* connection, xcb_void_cookie_t cookie, int* errorCode) {
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    if (errorCode) {
        *errorCode = error ? error->error_code : 0;
    }
    std::free(error);
    return error == nullptr;
}

bool X11VisualIsRgb32(xcb_connection_t* connection, xcb_visualid_t visualId, uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(connection);
    bool pixelsFit = false;
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem;
         xcb_format_next(&format)) {
        // When several pixmap formats share this depth, the last one listed decides.
        if (format.data->depth == depth) {
            pixelsFit = format.data->bits_per_pixel == 32;
        }
    }
    // Every screen's visuals are searched, and the first visual with this id decides; an id found
    // on no screen gives false.
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screen.data); depths.rem;
             xcb_depth_next(&depths)) {
            for (auto visual = xcb_depth_visuals_iterator(depths.data); visual.rem;
                 xcb_visualtype_next(&visual)) {
                if (visual.data->visual_id == visualId) {
                    return pixelsFit && visual.data->red_mask == 0xFF0000 &&
                           visual.data->green_mask == 0xFF00 && visual.data->blue_mask == 0xFF;
                }
            }
        }
    }
    return false;
}

bool X11ConnectionIsLocal(xcb_connection_t* connection) {
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    // Only an AF_UNIX socket counts as local, and a failing getsockname counts as not local.
    return getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address),
                       &length) == 0 &&
           address.ss_family == AF_UNIX;
}

bool X11ServerIsXwayland(xcb_connection_t* connection, xcb_window_t window) {
    auto* extension = xcb_query_extension_reply(
        connection, xcb_query_extension(connection, std::strlen("XWAYLAND"), "XWAYLAND"), nullptr);
    const bool named = extension && extension->present;
    std::free(extension);
    if (named) {
        return true;
    }
    // Read from xcb's cached extension data, so no round trip is made when RandR is absent.
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (!randr || !randr->present) {
        return false;
    }
    auto* version = xcb_randr_query_version_reply(
        connection, xcb_randr_query_version(connection, 1, 3), nullptr);
    // get_screen_resources_current needs RandR 1.3, so an older or silent server reads as not
    // Xwayland.
    const bool current = version && (version->major_version > 1 || version->minor_version >= 3);
    std::free(version);
    auto* resources =
        current
            ? xcb_randr_get_screen_resources_current_reply(
                  connection, xcb_randr_get_screen_resources_current(connection, window), nullptr)
            : nullptr;
    if (!resources) {
        return false;
    }
    bool xwayland = false;
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources);
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources);
    // Only the first output's name is checked; a screen with no outputs reads as not Xwayland.
    if (count > 0) {
        auto* output = xcb_randr_get_output_info_reply(
            connection,
            xcb_randr_get_output_info(connection, outputs[0], resources->config_timestamp),
            nullptr);
        if (output) {
            const char* name =
                reinterpret_cast<const char*>(xcb_randr_get_output_info_name(output));
            const int length = xcb_randr_get_output_info_name_length(output);
            // The name has no terminating zero, so its length is checked before comparing eight
            // bytes.
            xwayland = length >= 8 && std::strncmp(name, "XWAYLAND", 8) == 0;
        }
        std::free(output);
    }
    std::free(resources);
    return xwayland;
}

void* X11AttachSysV(xcb_connection_t* connection, size_t bytes, xcb_shm_seg_t segment,
                    int* errorCode) {
    // A new private segment that only this user can read and write.
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) {
        return nullptr;
    }
    void* memory = shmat(id, nullptr, 0);
    // shmat reports failure as (void*)-1, not null; the unused id is removed before returning.
    if (memory == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    // The request is checked at once, so the server's attach has finished before the segment is
    // marked for removal below.
    const bool attached = X11RequestSucceeded(
        connection, xcb_shm_attach_checked(connection, segment, uint32_t(id), 0), errorCode);
    shmctl(id, IPC_RMID, nullptr);  // goes when both sides have let go of it
    if (!attached) {
        shmdt(memory);
        return nullptr;
    }
    return memory;
}

void* X11AttachFileDescriptor(xcb_connection_t* connection, size_t bytes, xcb_shm_seg_t segment,
                              int* errorCode) {
    const int fd = memfd_create("brisvane-frame", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    // A failing ftruncate takes the same MAP_FAILED path as a failing mmap.
    void* memory = ftruncate(fd, off_t(bytes)) == 0
                       ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                       : MAP_FAILED;
    if (memory == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    if (!X11RequestSucceeded(connection, xcb_shm_attach_fd_checked(connection, segment, fd, 0),
                             errorCode)) {
        // The descriptor is not closed here, since xcb closes it once the attach request has sent
        // it.
        munmap(memory, bytes);
        return nullptr;
    }
    return memory;
}
