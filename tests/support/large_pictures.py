# SPDX-License-Identifier: MIT
"""Pictures as large as a test or benchmark needs, written quickly (one gradient row repeated,
zlib at level 1) and slow to read: PNG and deflated TIFF, and the resident memory of a process
that reads one. Standard library only."""

import contextlib
import os
import struct
import zlib


def gradient_row(width):
    return bytes((x * 7 + (x >> 8)) & 0xFF for x in range(width * 3))


def write_large_png(path, side, damaged=False):
    """A side x side RGB PNG of one gradient row repeated (zlib level 1, so that it is quick to
    write and slow to read); damaged breaks its IDAT checksum, which libpng finds at the end."""
    def chunk(kind, data, crc=None):
        crc = zlib.crc32(kind + data) & 0xFFFFFFFF if crc is None else crc
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)
    row = b"\0" + gradient_row(side)
    packer = zlib.compressobj(1)
    data = b"".join(packer.compress(row) for _ in range(side)) + packer.flush()
    crc = (zlib.crc32(b"IDAT" + data) ^ 0xFF) & 0xFFFFFFFF if damaged else None
    with open(path + ".new", "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" +
                  chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", data, crc) + chunk(b"IEND", b""))
    os.replace(path + ".new", path)


def write_large_tiff(path, side, rows_per_strip=16):
    """A side x side RGB TIFF of one gradient row repeated, in deflated strips."""
    strip = zlib.compress(gradient_row(side) * rows_per_strip, 1)
    strips = (side + rows_per_strip - 1) // rows_per_strip
    last_rows = side - (strips - 1) * rows_per_strip
    last = zlib.compress(gradient_row(side) * last_rows, 1)
    counts = [len(strip)] * (strips - 1) + [len(last)]
    entries = 10
    ifd_at = 8
    arrays_at = ifd_at + 2 + entries * 12 + 4
    bits_at, offsets_at = arrays_at, arrays_at + 6
    counts_at = offsets_at + 4 * strips
    data_at = counts_at + 4 * strips
    offsets = [data_at + i * len(strip) for i in range(strips)]
    def entry(tag, kind, count, value):
        packed = struct.pack("<H", value) + b"\0\0" if kind == 3 else struct.pack("<I", value)
        return struct.pack("<HHI", tag, kind, count) + packed
    ifd = struct.pack("<H", entries) + b"".join([
        entry(256, 4, 1, side), entry(257, 4, 1, side), entry(258, 3, 3, 0)[:8] +
        struct.pack("<I", bits_at), entry(259, 3, 1, 8), entry(262, 3, 1, 2),
        entry(273, 4, strips, offsets_at), entry(277, 3, 1, 3), entry(278, 4, 1, rows_per_strip),
        entry(279, 4, strips, counts_at), entry(284, 3, 1, 1)]) + b"\0\0\0\0"
    with open(path + ".new", "wb") as out:
        out.write(b"II*\0" + struct.pack("<I", ifd_at) + ifd + struct.pack("<HHH", 8, 8, 8) +
                  struct.pack("<%dI" % strips, *offsets) + struct.pack("<%dI" % strips, *counts))
        for _ in range(strips - 1):
            out.write(strip)
        out.write(last)
    os.replace(path + ".new", path)


def resident_bytes(pid):
    with contextlib.suppress(OSError):
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    return 0
