# SPDX-License-Identifier: MIT
"""The Windows program's picture reading under Wine, the checks wine_cases.py runs after its
own: pictures refused by their header before WIC decodes a pixel (a JPEG of 25000 scans, a PNG
of 20000 x 20000 pixels), Escape during a long read, and a picture named outside the ANSI code
page."""

import os
import time

import screen  # noqa: E402  tests/e2e, which wine_cases puts on the path
import large_pictures  # noqa: E402  tests/support
from screen import check_translation, tile, unique_picture  # noqa: E402
from cases import PANEL, TITLE, expect, expect_black_but_panel  # noqa: E402

# A refusal by the header comes before the decoder allocates anything: the program stays near
# its size with no picture (about 140 MB under Wine), far below what these files decode to.
REFUSED_MOST_MB = 400
# Escape during a read ends the program within a second on an idle machine; a loaded one is
# given twice that.
ESCAPE_DURING_READ_SECONDS = 2.0


def picture_folder(s):
    folder = os.path.join(s.options.work, "my pictures")
    os.makedirs(folder, exist_ok=True)
    return folder


def peak_until(s, program, done, seconds):
    """Waits up to seconds for done() to return true, following the program's resident
    memory meanwhile; returns its peak in MB."""
    deadline = time.monotonic() + seconds
    peak = 0
    while time.monotonic() < deadline:
        peak = max(peak, s.megabytes(program))
        if done():
            return peak
        time.sleep(0.1)
    raise AssertionError(f"nothing came within {seconds} s; output {program.log()[-1000:]!r}")


def close_box_and_show(s):
    """Closes the message box with Return and gives the window that comes then the keyboard;
    returns the window, black but for the panel."""
    box, _ = s.server.wait_for_window("ERROR", timeout=10)
    s.server.focus(box)
    s.key("Return")
    window, _ = s.server.wait_for_window(TITLE, timeout=30)
    s.server.focus(window)
    s.until(lambda: expect_black_but_panel(s.shot()), 30)
    return window


def pictures_refused_by_their_header(s):
    """A JPEG of 25000 scans and a PNG of 20000 x 20000 pixels are each refused in a message
    box before WIC decodes them, without the memory their pixels would take."""
    screen.write_bmp24(s.image_path, unique_picture(64, 48))
    folder = picture_folder(s)
    bomb = os.path.join(folder, "scans.jpg")
    large_pictures.write_progressive_jpeg(bomb, 4096, 25000)
    huge = os.path.join(folder, "huge.png")
    large_pictures.write_large_png(huge, 20000)
    for path in (bomb, huge):
        name = os.path.basename(path)
        program = s.launch([s.options.wine, s.options.exe, s.windows_path(path)])
        peak = peak_until(s, program, s.boxes, 30)
        print(f"{name}: refused in a box after {time.monotonic() - program.started:.1f} s, "
              f"peak {peak} MB")
        expect(peak <= REFUSED_MOST_MB, f"{name}: {peak} MB before its box, over "
               f"{REFUSED_MOST_MB} MB: decoded before it was refused")
        close_box_and_show(s)
        s.end_with_escape(program, name)


def escape_during_a_long_read(s):
    """Escape while a 16384 x 16384 progressive JPEG is being read ends the program within a
    second, as it does when nothing is read. The picture is replaced during the first read, so
    that the window, once shown and activated, reads the new one (Wine takes no key during a read
    that a window manager's event began, such as a focus change, so the test keeps to this one)."""
    path = os.path.join(picture_folder(s), "large.jpg")
    large_pictures.write_progressive_jpeg(path, 16384, 100)
    program = s.launch([s.options.wine, s.options.exe, s.windows_path(path)])
    time.sleep(3)
    large_pictures.write_progressive_jpeg(path, 16384, 99)  # another file of the same name
    window, _ = s.server.wait_for_window(TITLE, timeout=180)
    s.server.focus(window)
    time.sleep(2)  # the second read takes as long as the first (16 s on an idle machine)
    # Ending gives back the gigabytes of the first picture and of the read given up, which Wine
    # takes longer over than a run's usual end (0.6 s on an idle machine).
    s.end_with_escape(program, "Escape during the read", within=ESCAPE_DURING_READ_SECONDS)


def picture_named_outside_the_code_page(s):
    """A picture whose name has letters outside the ANSI code page (Korean in a locale of
    Western European letters) is opened by its own name and fills the screen."""
    picture = unique_picture(250, 180)
    path = os.path.join(picture_folder(s), "한국어 사진.png")
    picture.save_png(path)
    # A UTF-8 locale the machine has, so that Wine reads the name from the command line whole;
    # its ANSI code page (1252) has no Korean.
    session_locale = os.environ["LANG"]
    os.environ["LANG"] = "C.UTF-8"
    try:
        program = s.launch([s.options.wine, s.options.exe, s.windows_path(path)])
    finally:
        os.environ["LANG"] = session_locale
    window, _ = s.server.wait_for_window(TITLE, timeout=60)
    s.server.focus(window)
    offset = s.until(lambda: check_translation(s.shot(), tile(picture, *s.size), PANEL), 30)
    print(f"{os.path.basename(path)}: fills the screen, at {offset}")
    s.end_with_escape(program, "a Korean name")


CHECKS = [pictures_refused_by_their_header, escape_during_a_long_read,
          picture_named_outside_the_code_page]
