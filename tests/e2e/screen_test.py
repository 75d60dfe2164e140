#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the judging half of screen.py on made-up screens, with no X server: a judge that
passed anything would let every end-to-end case pass."""

import os
import tempfile
import unittest

import screen
from screen import Image, Rect, check_translation, tile, tile_counts, unique_picture


def wrapped_screen(tiled, width, height, x, y):
    """A screen showing tiled with its top-left at (x, y), pixel by pixel."""
    data = bytearray()
    for r in range(height):
        for c in range(width):
            data += bytes(tiled.pixel((c - x) % tiled.width, (r - y) % tiled.height))
    return Image(width, height, data)


def with_pixel(image, x, y, colour):
    data = bytearray(image.data)
    at = (y * image.width + x) * 3
    data[at:at + 3] = bytes(colour)
    return Image(image.width, image.height, data)


class TilingTest(unittest.TestCase):
    def test_tile_counts(self):
        cases = [
            ((100, 100, 800, 600), (9, 7)),    # one more than fits whole
            ((320, 240, 640, 480), (3, 3)),    # an exact fit still gets one more
            ((800, 600, 800, 600), (1, 1)),    # as large as the screen
            ((1500, 1000, 1024, 768), (1, 1)),
            ((300, 200, 1368, 768), (5, 4)),
        ]
        for arguments, want in cases:
            self.assertEqual(tile_counts(*arguments), want, arguments)

    def test_unique_picture_has_no_repeats_and_no_panel_colours(self):
        picture = unique_picture(600, 300)
        pixels = {picture.data[i:i + 3] for i in range(0, len(picture.data), 3)}
        self.assertEqual(len(pixels), 600 * 300)
        self.assertNotIn(bytes(screen.RED), pixels)
        self.assertNotIn(bytes(screen.BLACK), pixels)

    def test_bitmap_file_round_trip(self):
        picture = unique_picture(7, 3)  # rows padded to a multiple of 4 bytes
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "image.bmp")
            screen.write_bmp24(path, picture)
            self.assertEqual(os.path.getsize(path), 54 + 24 * 3)
            self.assertEqual(screen.read_bmp24(path).data, picture.data)


class TranslationTest(unittest.TestCase):
    WIDTH, HEIGHT = 120, 90
    PANEL = Rect(0, 0, 50, 20)

    def setUp(self):
        self.tiled = tile(unique_picture(50, 40), self.WIDTH, self.HEIGHT)  # 3 x 3 copies

    def test_finds_the_offset_modulo_the_picture(self):
        for x, y in ((0, 0), (49, 39), (50, 40), (123, 7), (-1, -1), (150, 120)):
            image = wrapped_screen(self.tiled, self.WIDTH, self.HEIGHT, x, y)
            self.assertEqual(check_translation(image, self.tiled, self.PANEL), (x % 50, y % 40))

    def test_one_wrong_pixel_outside_the_panel_fails(self):
        image = wrapped_screen(self.tiled, self.WIDTH, self.HEIGHT, 17, 33)
        for x, y in ((50, 0), (0, 20), (119, 89), (60, 45)):
            with self.assertRaisesRegex(AssertionError, f"leaves 1 pixels wrong.*\\({x},{y}\\)"):
                check_translation(with_pixel(image, x, y, screen.RED), self.tiled, self.PANEL)

    def test_pixels_inside_the_panel_are_left_alone(self):
        image = wrapped_screen(self.tiled, self.WIDTH, self.HEIGHT, 17, 33)
        for x, y in ((0, 0), (49, 19)):
            image = with_pixel(image, x, y, screen.RED)
        self.assertEqual(check_translation(image, self.tiled, self.PANEL), (17, 33))
        with self.assertRaises(AssertionError):
            check_translation(image, self.tiled)

    def test_black_or_another_picture_is_not_found(self):
        black = Image(self.WIDTH, self.HEIGHT, bytes(self.WIDTH * self.HEIGHT * 3))
        with self.assertRaisesRegex(AssertionError, "nowhere"):
            check_translation(black, self.tiled, self.PANEL)
        other = tile(unique_picture(51, 40), self.WIDTH, self.HEIGHT)
        image = wrapped_screen(other, self.WIDTH, self.HEIGHT, 5, 5)
        with self.assertRaises(AssertionError):
            check_translation(image, self.tiled, self.PANEL)

    def test_a_seam_in_the_wrap_fails(self):
        # The right part shifted by one column, as a copy one pixel off would leave it.
        good = wrapped_screen(self.tiled, self.WIDTH, self.HEIGHT, 30, 0)
        shifted = wrapped_screen(self.tiled, self.WIDTH, self.HEIGHT, 31, 0)
        data = bytearray()
        for r in range(self.HEIGHT):
            data += good.row(r, 0, 80) + shifted.row(r, 80)
        with self.assertRaises(AssertionError):
            check_translation(Image(self.WIDTH, self.HEIGHT, data), self.tiled, self.PANEL)

    def test_ppm_with_a_comment(self):
        image = Image.from_ppm(b"P6\n# made by hand\n2 1\n255\n" + bytes([1, 2, 3, 4, 5, 6]))
        self.assertEqual((image.width, image.height, image.pixel(1, 0)), (2, 1, (4, 5, 6)))


if __name__ == "__main__":
    unittest.main()
