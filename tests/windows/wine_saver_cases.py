# SPDX-License-Identifier: MIT
"""The Windows program as a screensaver under Wine, the checks wine_cases.py runs last: the
same program as brisvane.scr, whose /s ends at a key and at a mouse movement past a few pixels,
whose /p draws into a window another program passes it by handle until that window goes, and
whose settings dialog (a .scr started with no argument) saves the picture and the four settings
under HKEY_CURRENT_USER\\Software\\Brisvane for /s to start with; and the four setting
options on the program's command line."""

import os
import shutil
import subprocess
import time

import screen  # noqa: E402  tests/e2e, which wine_cases puts on the path
from screen import Image, Rect, check_translation, shortest_step, tile, unique_picture  # noqa: E402
from cases import TITLE, expect  # noqa: E402

EXIT_SECONDS = 10
SETTINGS_TITLE = "Brisvane settings"
PREVIEW_TITLE = "Preview host"
PREVIEW_SIZE = (320, 240)  # tests/windows/preview_host.cpp's client area
REGISTRY_KEY = "HKCU\\Software\\Brisvane"
WHITE = (0xFF, 0xFF, 0xFF)  # the preview host's background


def installed_saver(s):
    """brisvane.scr, the program under a screensaver's name, in a folder of its own beside the
    picture it shows when none is saved (as the zip has it); returns (path, that picture)."""
    folder = os.path.join(s.options.work, "saver")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "brisvane.scr")
    shutil.copyfile(s.options.exe, path)
    demo = unique_picture(300, 200)
    screen.write_bmp24(os.path.join(folder, "image.bmp"), demo)
    # The folder it is started in holds another picture, which a screensaver must not take.
    screen.write_bmp24(s.image_path, unique_picture(64, 48))
    return path, demo


def crop(image, rect):
    rows = b"".join(image.row(y, rect.left, rect.right) for y in range(rect.top, rect.bottom))
    return Image(rect.right - rect.left, rect.bottom - rect.top, rows)


def start_saver(s, args):
    """Starts the screensaver and waits for its full-screen window, without moving the pointer
    (which would end it); returns the program."""
    program = s.launch([s.options.wine] + args)
    window, _ = s.server.wait_for_window(TITLE, timeout=60)
    s.server.focus(window)
    return program


def expect_ended(program, what):
    code = program.wait(EXIT_SECONDS)
    expect(code is not None, f"{what}: still running {EXIT_SECONDS} s later")
    expect(code == 0, f"{what}: ended with exit code {code}")


def saver_ends_at_input(s):
    """brisvane.scr /s (and /S:..., as Windows also passes it) shows the picture beside it,
    full screen and without the panel; a pointer moved by 2 pixels leaves it running, a key
    ends it with 0, and so does a pointer moved by 60 pixels."""
    saver, demo = installed_saver(s)
    tiled = tile(demo, *s.size)
    width, height = s.size
    s.server.move_pointer(width // 2, height // 2)
    for switch, end in (("/s", "key"), ("/S:1234", "mouse")):
        program = start_saver(s, [saver, switch])
        s.until(lambda: check_translation(s.shot(), tiled), 30)
        print(f"{switch}: the picture beside the screensaver fills the screen, no panel")
        s.server.move_pointer(width // 2 + 2, height // 2 + 1)
        time.sleep(1.0)
        expect(program.running, f"{switch}: a 2-pixel movement ended it")
        if end == "key":
            s.server.key("a")
        else:
            s.server.move_pointer(width // 2 + 60, height // 2 + 40)
        expect_ended(program, f"{switch}: after the {end}")
        print(f"{switch}: the {end} ended it with 0")
        s.server.move_pointer(width // 2, height // 2)


def preview_report(path):
    """The preview host's report: (handle, its process id, its client area as a Rect on the
    screen, [(process, width, height, visible)] of its child windows); None before the first
    one is written."""
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return None
    handle, host, x, y = lines[0].split()
    x, y = int(x), int(y)
    area = Rect(x, y, x + PREVIEW_SIZE[0], y + PREVIEW_SIZE[1])
    children = [tuple(int(field) for field in line.split()[1:]) for line in lines[1:]]
    return handle, int(host), area, children


def saver_preview(s):
    """brisvane.scr /p HWND puts a visible child window of its own, at the window's client size,
    into the window a small Windows program (preview_host.exe) creates and passes by handle,
    shows the scrolling picture there, and ends with 0 once that window goes. Wine 8 shows
    nothing that one process draws into a child of another's window: where the host's window
    stays all white the picture is not judged, and anything else there must be the picture."""
    if not s.options.preview_host:
        print("preview: no preview_host.exe given, not checked")
        return
    saver, demo = installed_saver(s)
    report_file = os.path.join(s.options.work, "preview.report")
    if os.path.exists(report_file):
        os.remove(report_file)
    host = s.launch([s.options.wine, s.options.preview_host, s.windows_path(report_file), "8"])
    s.server.wait_for_window(PREVIEW_TITLE, timeout=60)
    deadline = time.monotonic() + 20
    while preview_report(report_file) is None and time.monotonic() < deadline:
        time.sleep(0.1)
    handle, host_process, area, _ = preview_report(report_file)
    program = s.launch([s.options.wine, saver, "/p", handle])

    def child_window():
        children = preview_report(report_file)[3]
        expect(len(children) == 1, f"{len(children)} child windows in the preview, not 1")
        process, width, height, visible = children[0]
        expect(process != host_process, "the preview's child is the host's own")
        expect((width, height) == PREVIEW_SIZE and visible,
               f"the preview's child is {width} x {height}, visible {visible}, not a shown "
               f"{PREVIEW_SIZE[0]} x {PREVIEW_SIZE[1]}")
    s.until(child_window, 30)
    print(f"/p {handle}: a shown child window of the screensaver's fills the host's "
          f"{PREVIEW_SIZE} client area")

    time.sleep(1.0)
    shown = crop(s.shot(), area)
    if shown.count_not(WHITE) == 0:
        print("/p: the host's window shows its own white only (Wine 8 shows nothing another "
              "process draws into it): the picture is not judged")
    else:
        tiled = tile(demo, *PREVIEW_SIZE)
        first = s.until(lambda: check_translation(crop(s.shot(), area), tiled), 10)
        time.sleep(0.3)
        second = s.until(lambda: check_translation(crop(s.shot(), area), tiled), 5)
        expect(first != second, f"the preview stayed at {first}: it should scroll")
        print(f"/p: the picture scrolls in the host's window, at {first} then {second}")
    expect(program.running, "/p: ended while its window was there")
    expect_ended(host, "the preview host")
    expect_ended(program, "/p after its window went")
    print("/p: ended with 0 when the host's window went")


def registry(s, *args):
    return subprocess.run([s.options.wine, "reg", *args], env=s.server.env, capture_output=True,
                          text=True, timeout=60)


def saver_settings(s):
    """brisvane.scr with no argument opens the settings dialog; a value out of its range is
    refused in a box and not saved; a picture and the settings typed into it and confirmed with
    Return are saved in the registry, and /s starts with them: that picture, moving 3 pixels a
    frame straight down, or as an option given on its line says."""
    saver, _ = installed_saver(s)
    chosen = unique_picture(240, 160)
    path = os.path.join(s.options.work, "my pictures", "chosen.bmp")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    screen.write_bmp24(path, chosen)
    registry(s, "delete", REGISTRY_KEY, "/f")
    try:
        dialog = s.launch([s.options.wine, saver])
        window, _ = s.server.wait_for_window(SETTINGS_TITLE, timeout=60)
        s.server.focus(window)
        time.sleep(0.5)
        # The picture's field has the focus; Tab passes Browse, then each setting's field,
        # whose text it selects, so that typing replaces it.
        s.server.run(["xdotool", "type", "--delay", "20", s.windows_path(path)])
        s.server.key("Tab", "Tab")
        for value in ("0", "3", "300", "0"):
            s.server.run(["xdotool", "type", "--delay", "20", value])
            s.server.key("Tab")
        s.key("Return")
        # FSpeedX 300 is out of its range: a box says so, nothing is saved, and the field has
        # the focus with its text selected once the box is closed.
        box, _ = s.server.wait_for_window("ERROR", timeout=10)
        expect(dialog.running, "the dialog ended at a value out of range")
        expect("SpeedY" not in registry(s, "query", REGISTRY_KEY).stdout,
               "saved with a value out of range")
        s.server.focus(box)
        s.key("Return")
        s.server.run(["xdotool", "type", "--delay", "20", "0"])
        s.key("Return")
        expect_ended(dialog, "the settings dialog after Return")
        saved = registry(s, "query", REGISTRY_KEY).stdout
        print("saved:", " ".join(saved.split()))
        for name, value in (("SpeedX", "0x0"), ("SpeedY", "0x3"), ("FSpeedX", "0x0"),
                            ("FSpeedY", "0x0")):
            expect(f"{name}    REG_DWORD    {value}" in saved, f"{name} not saved as {value}")
        expect("chosen.bmp" in saved, "the picture's name not saved")

        # The saved values start /s; an option given on its line stands over its saved value.
        for args, step in (([], 3), (["--speed-y=-2"], -2)):
            program = start_saver(s, [saver, "/s"] + args)
            dx, dy = motion(s, chosen)
            print(f"/s {' '.join(args)}: the chosen picture moved ({dx}, {dy})")
            expect(dx == 0 and dy * step > 0 and dy % step == 0,
                   f"moved ({dx}, {dy}), not straight by {step} pixels a frame down")
            s.server.key("Escape")
            expect_ended(program, f"/s {' '.join(args)}")
    finally:
        registry(s, "delete", REGISTRY_KEY, "/f")


def motion(s, picture):
    """How far the picture, filling the screen, moves in about a fifth of a second: (dx, dy)."""
    tiled = tile(picture, *s.size)
    first = s.until(lambda: check_translation(s.shot(), tiled), 30)
    time.sleep(0.2)
    second = s.until(lambda: check_translation(s.shot(), tiled), 5)
    return (shortest_step(first[0], second[0], picture.width),
            shortest_step(first[1], second[1], picture.height))


def setting_options(s):
    """brisvane.exe takes the four settings as the Linux program does: --speed-x=0 and
    --speed-y -4 move the picture straight up by 4 pixels a frame, and a value out of its range
    is refused in a box that names it, with status 2."""
    picture = unique_picture(300, 200)
    screen.write_bmp24(s.image_path, picture)
    program, _ = s.start([s.options.wine, s.options.exe, "--speed-x=0", "--speed-y", "-4"])
    s.key("Shift_L")  # the panel away, so that every pixel is the picture's
    dx, dy = motion(s, picture)
    print(f"--speed-x=0 --speed-y -4: moved ({dx}, {dy})")
    expect(dx == 0 and dy < 0 and dy % 4 == 0, f"moved ({dx}, {dy}), not up by 4 a frame")
    s.end_with_escape(program, "setting options")

    program = s.launch([s.options.wine, s.options.exe, "--fspeed-x=256"])
    box, _ = s.server.wait_for_window("ERROR", timeout=60)
    s.server.focus(box)
    s.key("Return")
    code = program.wait(EXIT_SECONDS)
    expect(code == 2, f"--fspeed-x=256 ended with {code}, not 2")
    print("--fspeed-x=256: refused in a box, status 2")


CHECKS = [saver_ends_at_input, saver_preview, saver_settings, setting_options]
