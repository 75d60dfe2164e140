// SPDX-License-Identifier: MIT
// The seat's keyboard and pointer for the program's own Wayland window: keys become virtual
// keys through the keymap the compositor sends (xkbcommon), repeat at the rate it asks for, and
// focus follows the keyboard; over the window the cursor is hidden when the program hides it.
#include "platform/backend.h"
#include "platform/platform_shared.h"
#include "platform/wayland/wayland_client.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// Reaches the input record of the shared client; s_wayland must already exist.
WaylandInput& Input() { return s_wayland->input; }

// The virtual key at an evdev position, for the keys that keep their place on every layout
// (the digit row, F1 to F12, the arrows and the modifiers) and for letters on layouts without
// Latin ones; 0 for keys the program has no code for.
unsigned WaylandKeyAtPosition(uint32_t code) {
    // Each row's letters sit on consecutive evdev codes from the row's start, as on a QWERTY
    // board. For example, KEY_A + 2 gives 'D'. The rows are 11 chars wide to hold ten letters and
    // the terminator.
    static const char kLetterRows[][11] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static const uint32_t kRowStarts[] = {KEY_Q, KEY_A, KEY_Z};
    for (int row = 0; row < 3; ++row) {
        const uint32_t length = uint32_t(std::strlen(kLetterRows[row]));
        if (code >= kRowStarts[row] && code < kRowStarts[row] + length) {
            return unsigned(kLetterRows[row][code - kRowStarts[row]]);
        }
    }
    // KEY_1 to KEY_9 are consecutive. KEY_0 follows KEY_9 in evdev rather than coming before
    // KEY_1, so the switch handles it.
    if (code >= KEY_1 && code <= KEY_9) return '1' + (code - KEY_1);
    // In evdev, F1 to F10 are consecutive but F11 and F12 are not, so those two are mapped in the
    // switch. The virtual keys F1 to F12 are taken as consecutive.
    if (code >= KEY_F1 && code <= KEY_F10) return VK_F1 + (code - KEY_F1);
    switch (code) {
    case KEY_0: return '0';
    case KEY_F11: return VK_F1 + 10;
    case KEY_F12: return VK_F1 + 11;
    case KEY_LEFTSHIFT:
    case KEY_RIGHTSHIFT: return VK_SHIFT;
    case KEY_LEFTCTRL:
    case KEY_RIGHTCTRL: return VK_CONTROL;
    case KEY_LEFTALT:
    case KEY_RIGHTALT: return VK_MENU;
    case KEY_LEFT: return VK_LEFT;
    case KEY_UP: return VK_UP;
    case KEY_RIGHT: return VK_RIGHT;
    case KEY_DOWN: return VK_DOWN;
    case KEY_ESC: return VK_ESCAPE;
    case KEY_ENTER:
    case KEY_KPENTER: return VK_RETURN;
    case KEY_SPACE: return VK_SPACE;
    case KEY_TAB: return VK_TAB;
    case KEY_BACKSPACE: return VK_BACK;
    default: return 0;
    }
}

// The virtual key of a key's unshifted symbol, 0 for symbols the program has no code for.
unsigned WaylandKeyOfSymbol(xkb_keysym_t symbol) {
    // Lower-casing makes an upper-case first-level symbol name the same letter key. For example,
    // XKB_KEY_Q becomes XKB_KEY_q, which gives 'A' + 16 = 'Q'.
    symbol = xkb_keysym_to_lower(symbol);
    if (symbol >= XKB_KEY_a && symbol <= XKB_KEY_z) return 'A' + (symbol - XKB_KEY_a);
    if (symbol >= XKB_KEY_0 && symbol <= XKB_KEY_9) return '0' + (symbol - XKB_KEY_0);
    // The keysyms F1 to F12 are consecutive, unlike their evdev codes.
    if (symbol >= XKB_KEY_F1 && symbol <= XKB_KEY_F12) return VK_F1 + (symbol - XKB_KEY_F1);
    switch (symbol) {
    case XKB_KEY_Shift_L:
    case XKB_KEY_Shift_R: return VK_SHIFT;
    case XKB_KEY_Control_L:
    case XKB_KEY_Control_R: return VK_CONTROL;
    case XKB_KEY_Alt_L:
    case XKB_KEY_Alt_R: return VK_MENU;
    case XKB_KEY_Left: return VK_LEFT;
    case XKB_KEY_Up: return VK_UP;
    case XKB_KEY_Right: return VK_RIGHT;
    case XKB_KEY_Down: return VK_DOWN;
    case XKB_KEY_Escape: return VK_ESCAPE;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter: return VK_RETURN;
    case XKB_KEY_space: return VK_SPACE;
    case XKB_KEY_Tab: return VK_TAB;
    case XKB_KEY_BackSpace: return VK_BACK;
    default: return 0;
    }
}

// Letters follow the keyboard layout, as virtual keys do, and so do the other keys the keymap
// names (a keymap may put any key at any code, as virtual keyboards do); on layouts without
// Latin letters, and for the digit row where it gives no digits, the key's position decides.
unsigned WaylandTranslateKey(const WaylandInput& input, uint32_t code) {
    // With no keymap yet, or none that compiled, every key goes by position.
    if (input.keymap && input.state) {
        // XKB keycodes are evdev codes plus 8.
        const xkb_keycode_t keycode = code + 8;
        // The layout is the group last set through WaylandModifiers, so a layout switch changes
        // which symbols are read.
        const xkb_layout_index_t layout = xkb_state_key_get_layout(input.state, keycode);
        const xkb_keysym_t* symbols = nullptr;
        // Only a key with exactly one symbol at its first level is looked up. Keys with none or
        // with several fall through to position.
        if (xkb_keymap_key_get_syms_by_level(input.keymap, keycode, layout, 0, &symbols) == 1) {
            // A symbol with no code also falls through. For example, a Cyrillic letter takes the
            // Latin letter at its place, and a digit-row key whose first level is punctuation
            // gives its digit.
            if (const unsigned virtualKey = WaylandKeyOfSymbol(symbols[0])) {
                return virtualKey;
            }
        }
    }
    return WaylandKeyAtPosition(code);
}

// Clearing repeatKey is what WaylandInputRepeat checks. repeatDueNs is set again at the next press
// that repeats.
void WaylandStopRepeat(WaylandInput& input) {
    input.repeatKey = 0;
    input.repeatVirtualKey = 0;
}

// ---- Keyboard ---------------------------------------------------------------------------------

void WaylandKeymap(void* data, wl_keyboard*, uint32_t format, int fd, uint32_t size) {
    // data is the WaylandClient given to wl_keyboard_add_listener in WaylandInputFollowSeat.
    WaylandInput& input = static_cast<WaylandClient*>(data)->input;
    // The fd is closed on every path, including keymaps that are not used.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || !input.context) {
        close(fd);
        return;
    }
    // Once mapped, the fd is no longer needed, so it is closed straight after.
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED) {
        return;
    }
    // strnlen keeps the length within the mapping even if the text has no terminator.
    xkb_keymap* keymap =
        xkb_keymap_new_from_buffer(input.context, static_cast<const char*>(text),
                                   strnlen(static_cast<const char*>(text), size),
                                   XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // The compiled keymap no longer needs the text, so the mapping goes at once.
    munmap(text, size);
    if (!keymap) {
        return;  // keys go by position alone
    }
    // The state is dropped before the keymap it was made from. The new state starts with no
    // modifiers until the next modifiers event.
    if (input.state) xkb_state_unref(input.state);
    if (input.keymap) xkb_keymap_unref(input.keymap);
    input.keymap = keymap;
    input.state = xkb_state_new(keymap);
}

void WaylandKeyboardEnter(void* data, wl_keyboard*, uint32_t serial, wl_surface* surface,
                          wl_array*) {
    WaylandClient& client = *static_cast<WaylandClient*>(data);
    // The serial is kept for later requests that need the latest one.
    client.input.lastSerial = serial;
    if (surface && surface == client.surface) {
        // Only the program's own surface counts. Keys already held at entry (the wl_array) post
        // nothing.
        PlatformPostNative(WM_ACTIVATE, WA_ACTIVE, 0);
    }
}

void WaylandKeyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface* surface) {
    WaylandClient& client = *static_cast<WaylandClient*>(data);
    WaylandInput& input = client.input;
    // Stopping here keeps a key held while focus moves away from repeating on. No key-ups are
    // posted for held keys.
    WaylandStopRepeat(input);
    if (surface && surface == client.surface) {
        PlatformPostNative(WM_ACTIVATE, WA_INACTIVE, 0);
    }
}

void WaylandKey(void* data, wl_keyboard*, uint32_t serial, uint32_t, uint32_t code,
                uint32_t state) {
    WaylandInput& input = static_cast<WaylandClient*>(data)->input;
    input.lastSerial = serial;
    // Releases are matched by raw code, not by virtual key. A keymap change between press and
    // release therefore still stops the repeat.
    const unsigned virtualKey = WaylandTranslateKey(input, code);
    const bool down = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    // Only releasing the repeating key stops it. Releasing an earlier-pressed key leaves the
    // repeat going, and a new press replaces it below.
    if (!down && code == input.repeatKey) {
        WaylandStopRepeat(input);
    }
    // An untranslated key posts nothing, though its release may still have stopped a repeat above.
    if (virtualKey == 0) {
        return;
    }
    const long long now = PlatformMonotonicNs();
    // Only a press made while keyCameUs is 0 is stamped, so the earliest one stays until the field
    // is cleared.
    if (down && input.keyCameUs == 0) {
        input.keyCameUs = now / 1000;
    }
    // false marks a real press or release; WaylandInputRepeat posts with true.
    PlatformPostKey(virtualKey, down, false);
    // The keymap decides which keys repeat. Without a keymap, no key repeats.
    const bool repeats = input.keymap && xkb_keymap_key_repeats(input.keymap, code + 8);
    // A rate of 0 turns repeat off. For example, a delay of 600 ms makes the first repeat due at
    // now + 600,000,000 ns.
    if (down && repeats && input.repeatPerSecond > 0) {
        input.repeatKey = code;
        input.repeatVirtualKey = virtualKey;
        input.repeatDueNs = now + input.repeatDelayMs * 1000000LL;
    }
}

void WaylandModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                      uint32_t locked, uint32_t group) {
    WaylandInput& input = static_cast<WaylandClient*>(data)->input;
    if (input.state) {
        // Keeping the state in step lets xkb_state_key_get_layout pick the active group.
        xkb_state_update_mask(input.state, depressed, latched, locked, 0, 0, group);
    }
}

void WaylandRepeatInfo(void* data, wl_keyboard*, int32_t rate, int32_t delay) {
    WaylandInput& input = static_cast<WaylandClient*>(data)->input;
    // Negative values are clamped to 0, which both here and in WaylandInputRepeat means no repeat.
    input.repeatPerSecond = std::max(rate, 0);
    input.repeatDelayMs = std::max(delay, 0);
}

// The order must follow wl_keyboard_listener: keymap, enter, leave, key, modifiers, repeat_info.
const wl_keyboard_listener kKeyboardListener = {WaylandKeymap,        WaylandKeyboardEnter,
                                                WaylandKeyboardLeave, WaylandKey,
                                                WaylandModifiers,     WaylandRepeatInfo};

// ---- Pointer ----------------------------------------------------------------------------------

void WaylandPointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t,
                         wl_fixed_t) {
    WaylandClient& client = *static_cast<WaylandClient*>(data);
    WaylandInput& input = client.input;
    // wl_pointer_set_cursor needs the serial of the latest enter, so it is kept apart from
    // lastSerial, which key events also move.
    input.pointerSerial = input.lastSerial = serial;
    input.pointerInside = surface && surface == client.surface;
    // The cursor is set at each entry, so a hidden cursor is hidden again as soon as the pointer
    // comes back.
    WaylandInputApplyCursor();
}
void WaylandPointerLeave(void* data, wl_pointer*, uint32_t, wl_surface*) {
    WaylandInput& input = static_cast<WaylandClient*>(data)->input;
    // Once outside, WaylandInputApplyCursor sends nothing until the next enter.
    input.pointerInside = false;
}
// These handlers do nothing but fill the listener, since libwayland calls a slot for each event
// the pointer receives.
void WaylandPointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void WaylandPointerButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t, uint32_t) {}
void WaylandPointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void WaylandPointerFrame(void*, wl_pointer*) {}
void WaylandPointerAxisSource(void*, wl_pointer*, uint32_t) {}
void WaylandPointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void WaylandPointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
void WaylandPointerAxisValue120(void*, wl_pointer*, uint32_t, int32_t) {}

// The order must follow wl_pointer_listener, from enter to axis_value120.
const wl_pointer_listener kPointerListener = {
    WaylandPointerEnter,       WaylandPointerLeave,    WaylandPointerMotion,
    WaylandPointerButton,      WaylandPointerAxis,     WaylandPointerFrame,
    WaylandPointerAxisSource,  WaylandPointerAxisStop, WaylandPointerAxisDiscrete,
    WaylandPointerAxisValue120};

// The state goes before its keymap. Nulling the pointers lets a later keyboard and keymap start
// afresh.
void WaylandReleaseKeyboard() {
    WaylandStopRepeat(Input());
    if (Input().keyboard) {
        wl_keyboard_release(Input().keyboard);
        Input().keyboard = nullptr;
    }
    if (Input().state) xkb_state_unref(Input().state);
    if (Input().keymap) xkb_keymap_unref(Input().keymap);
    Input().state = nullptr;
    Input().keymap = nullptr;
}

// pointerInside is cleared so that no cursor request is made without a pointer.
void WaylandReleasePointer() {
    if (Input().pointer) {
        wl_pointer_release(Input().pointer);
        Input().pointer = nullptr;
    }
    Input().pointerInside = false;
}

}  // namespace

// Brings the keyboard and pointer in line with the seat's capabilities, getting each that appeared
// and releasing each that went. The listeners receive the WaylandClient as data.
void WaylandInputFollowSeat() {
    if (!s_wayland->seat) {
        return;
    }
    const uint32_t capabilities = s_wayland->seatCapabilities;
    if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && !Input().keyboard) {
        Input().keyboard = wl_seat_get_keyboard(s_wayland->seat);
        // &*s_wayland yields the raw WaylandClient pointer that the callbacks cast back.
        wl_keyboard_add_listener(Input().keyboard, &kKeyboardListener, &*s_wayland);
    } else if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && Input().keyboard) {
        WaylandReleaseKeyboard();
    }
    if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && !Input().pointer) {
        Input().pointer = wl_seat_get_pointer(s_wayland->seat);
        wl_pointer_add_listener(Input().pointer, &kPointerListener, &*s_wayland);
    } else if (!(capabilities & WL_SEAT_CAPABILITY_POINTER) && Input().pointer) {
        WaylandReleasePointer();
    }
}

bool WaylandHasKeyboard() {
    return s_wayland->seat && (s_wayland->seatCapabilities & WL_SEAT_CAPABILITY_KEYBOARD);
}

void WaylandInputRelease() {
    WaylandReleaseKeyboard();
    WaylandReleasePointer();
}

void WaylandInputRepeat(long long nowNs) {
    // Nothing is posted while no key repeats, while repeat is off, or before the next repeat is
    // due.
    if (Input().repeatKey == 0 || Input().repeatPerSecond <= 0 || nowNs < Input().repeatDueNs) {
        return;
    }
    // Repeats that fell due while the program was busy come as one: the shared queue would
    // merge them into one key-down with their count anyway.
    const long long interval = 1000000000LL / Input().repeatPerSecond;
    // For example, at 25 per second the interval is 40,000,000 ns. At 100 ms past due, due = 100 /
    // 40 + 1 = 3, so three repeats are posted and the due time moves 120 ms on, landing 20 ms
    // ahead.
    const long long due = (nowNs - Input().repeatDueNs) / interval + 1;
    // At most 64 are posted per call, yet the due time below still moves past all of them, so a
    // long stall does not flood the queue.
    for (long long i = 0; i < std::min(due, 64LL); ++i) {
        PlatformPostKey(Input().repeatVirtualKey, true, true);
    }
    Input().repeatDueNs += due * interval;
}

void WaylandInputApplyCursor() {
    // Only hiding is done here: a null surface hides the cursor. While cursorVisible is true,
    // nothing is sent.
    if (Input().pointer && Input().pointerInside && !s_wayland->cursorVisible) {
        wl_pointer_set_cursor(Input().pointer, Input().pointerSerial, nullptr, 0, 0);
    }
}
