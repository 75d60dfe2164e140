// SPDX-License-Identifier: MIT
// A Wayland compositor with no seat, as weston's headless one is without input: it offers
// wl_compositor alone and answers round trips, nothing more. Listens on the socket named by
// its argument (in XDG_RUNTIME_DIR), says "ready" on standard output, and runs until killed.
#include <wayland-server-core.h>
#include <wayland-server-protocol.h>

#include <stdio.h>

static void BindCompositor(struct wl_client* client, void* data, uint32_t version, uint32_t id) {
    (void)data;
    // No requests are implemented: a client that sends one is cut off.
    struct wl_resource* resource =
        wl_resource_create(client, &wl_compositor_interface, (int)version, id);
    if (!resource) wl_client_post_no_memory(client);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: seatless_compositor SOCKET\n");
        return 2;
    }
    struct wl_display* display = wl_display_create();
    if (!display || wl_display_add_socket(display, argv[1]) != 0) {
        fprintf(stderr, "seatless_compositor: cannot listen on %s\n", argv[1]);
        return 1;
    }
    wl_global_create(display, &wl_compositor_interface, 4, NULL, BindCompositor);
    printf("ready\n");
    fflush(stdout);
    wl_display_run(display);
    return 0;
}
