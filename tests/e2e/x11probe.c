// SPDX-License-Identifier: MIT
/* The few X11 questions and requests the end-to-end tests need that the stock tools don't cover:
 * the cursor's current image, the top-level windows, a window manager's close, and a window to
 * take the focus away, the screen saver's timeout, a window for another program to draw in. Needs only Xlib and XFixes; talks to the server named by DISPLAY. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int Usage(void) {
    fprintf(
        stderr,
        "usage: x11probe cursor          prints: WIDTH HEIGHT OPAQUE_PIXELS of the current cursor\n"
        "       x11probe windows         prints: ID X Y WIDTH HEIGHT NAME per mapped top-level "
        "window\n"
        "       x11probe close ID        sends WM_DELETE_WINDOW to window ID, as a window "
        "manager's close does\n"
        "       x11probe focus-away MS   maps a small window, gives it the focus for MS "
        "milliseconds, destroys it\n"
        "       x11probe screensaver S   the screen saver comes on after S idle seconds, as a "
        "window over everything\n"
        "       x11probe hold X Y W H    maps a white W x H window at X, Y, prints its ID, resizes "
        "it to\n"
        "                                each 'W H' line read, destroys it at the end of input\n");
    return 2;
}

static void SleepMilliseconds(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

static int PrintCursor(Display* display) {
    int eventBase, errorBase;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase)) {
        fprintf(stderr, "x11probe: the server has no XFIXES extension\n");
        return 1;
    }
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image) {
        fprintf(stderr, "x11probe: no cursor image\n");
        return 1;
    }
    /* Each pixel is ARGB in an unsigned long; a pixel with alpha 0 shows nothing. */
    unsigned long opaque = 0;
    for (unsigned long i = 0; i < (unsigned long)image->width * image->height; ++i) {
        if ((image->pixels[i] >> 24) & 0xFF) ++opaque;
    }
    printf("%u %u %lu\n", image->width, image->height, opaque);
    XFree(image);
    return 0;
}

/* The window's name as the client set it, WM_NAME first; "" when it has none. */
static void PrintName(Display* display, Window window) {
    char* name = NULL;
    if (XFetchName(display, window, &name) && name) {
        printf("%s", name);
        XFree(name);
        return;
    }
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    if (XGetWindowProperty(display, window, netName, 0, 256, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        printf("%.*s", (int)count, (const char*)data);
        XFree(data);
    }
}

/* The client's own window at or below window: the first with WM_STATE, which a window manager
   sets on the windows it manages inside its frames; 0 when there is none. */
static Window FindClient(Display* display, Window window, Atom wmState, int depth) {
    Atom type = None;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    if (XGetWindowProperty(display, window, wmState, 0, 0, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        XFree(data);
    }
    if (type != None) return window;
    Window root, parent, *children = NULL, found = 0;
    unsigned int number = 0;
    if (depth > 0 && XQueryTree(display, window, &root, &parent, &children, &number)) {
        for (unsigned int i = 0; i < number && !found; ++i) {
            found = FindClient(display, children[i], wmState, depth - 1);
        }
    }
    if (children) XFree(children);
    return found;
}

static int PrintWindows(Display* display) {
    Window root = DefaultRootWindow(display), parent, *children = NULL;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 1;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes)) continue;
        if (attributes.map_state != IsViewable || attributes.class == InputOnly) continue;
        /* Under a window manager a top-level window is its frame: the client inside it is
           named, with the frame's place on the screen. */
        Atom wmState = XInternAtom(display, "WM_STATE", True);
        Window client = wmState != None ? FindClient(display, children[i], wmState, 3) : 0;
        if (!client) client = children[i];
        printf("0x%lx %d %d %d %d ", (unsigned long)client, attributes.x, attributes.y,
               attributes.width, attributes.height);
        PrintName(display, client);
        printf("\n");
    }
    if (children) XFree(children);
    return 0;
}

static int SendClose(Display* display, const char* idText) {
    Window window = (Window)strtoul(idText, NULL, 0);
    if (!window) return Usage();
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(display, window, False, NoEventMask, &event)) {
        fprintf(stderr, "x11probe: could not send the close message\n");
        return 1;
    }
    XSync(display, False);
    return 0;
}

static int TakeFocusAway(Display* display, const char* msText) {
    long ms = strtol(msText, NULL, 10);
    if (ms <= 0) return Usage();
    Window root = DefaultRootWindow(display);
    int screen = DefaultScreen(display);
    /* Small and in a corner: it only has to be viewable to take the focus. */
    Window window = XCreateSimpleWindow(display, root, 0, 0, 8, 8, 0, BlackPixel(display, screen),
                                        WhitePixel(display, screen));
    XStoreName(display, window, "x11probe focus");
    XSelectInput(display, window, StructureNotifyMask);
    XMapRaised(display, window);
    XEvent event;
    do {
        XNextEvent(display, &event);
    } while (event.type != MapNotify);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    SleepMilliseconds(ms);
    XDestroyWindow(display, window);
    XSync(display, False);
    return 0;
}

/* A window of our own for another program to draw in, held until standard input ends. */
static int HoldWindow(Display* display, char** place) {
    const int x = atoi(place[0]), y = atoi(place[1]), width = atoi(place[2]),
              height = atoi(place[3]);
    if (width <= 0 || height <= 0) return Usage();
    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, (unsigned)width,
                                        (unsigned)height, 0, BlackPixel(display, screen),
                                        WhitePixel(display, screen));
    /* Where it was asked to be, with no window manager placing it. */
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, window, CWOverrideRedirect, &attributes);
    XStoreName(display, window, "x11probe hold");
    XMapRaised(display, window);
    XSync(display, False);
    printf("0x%lx\n", (unsigned long)window);
    fflush(stdout);
    char line[64];
    while (fgets(line, sizeof line, stdin)) {
        int newWidth = 0, newHeight = 0;
        if (sscanf(line, "%d %d", &newWidth, &newHeight) == 2 && newWidth > 0 && newHeight > 0) {
            XResizeWindow(display, window, (unsigned)newWidth, (unsigned)newHeight);
            XSync(display, False);
            printf("resized\n");
            fflush(stdout);
        }
    }
    XDestroyWindow(display, window);
    XSync(display, False);
    return 0;
}

/* A window listed a moment ago may be gone when it is asked about (a program ending, Wine
   replacing its windows); that call then simply fails instead of ending the probe. */
static int IgnoreVanishedWindows(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow) return 0;
    char text[128];
    XGetErrorText(display, error->error_code, text, sizeof text);
    fprintf(stderr, "x11probe: X error: %s\n", text);
    exit(1);
}

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "x11probe: cannot open display %s\n",
                getenv("DISPLAY") ? getenv("DISPLAY") : "(unset)");
        return 1;
    }
    XSetErrorHandler(IgnoreVanishedWindows);
    int result;
    if (strcmp(argv[1], "cursor") == 0 && argc == 2) {
        result = PrintCursor(display);
    } else if (strcmp(argv[1], "windows") == 0 && argc == 2) {
        result = PrintWindows(display);
    } else if (strcmp(argv[1], "close") == 0 && argc == 3) {
        result = SendClose(display, argv[2]);
    } else if (strcmp(argv[1], "focus-away") == 0 && argc == 3) {
        result = TakeFocusAway(display, argv[2]);
    } else if (strcmp(argv[1], "screensaver") == 0 && argc == 3) {
        // Not blanking: a server without a screen to blank (Xvfb) shows the saver's window.
        const int seconds = atoi(argv[2]);
        XSetScreenSaver(display, seconds, seconds, DontPreferBlanking, AllowExposures);
        XSync(display, False);
        result = 0;
    } else if (strcmp(argv[1], "hold") == 0 && argc == 6) {
        result = HoldWindow(display, argv + 2);
    } else {
        result = Usage();
    }
    XCloseDisplay(display);
    return result;
}
