# SPDX-License-Identifier: MIT
"""Pictures as large as a test or benchmark needs, written quickly (one gradient row repeated,
zlib at level 1) and slow to read: PNG, deflated TIFF and grey progressive JPEGs of as many
scans as asked, and the resident memory of a process that reads one. Standard library only."""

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


class _Bits:
    """JPEG's entropy-coded bits: most significant first, 0xFF stuffed, the last byte padded
    with ones."""

    def __init__(self):
        self.out = bytearray()
        self.value = 0
        self.count = 0

    def put(self, value, length):
        self.value = self.value << length | value
        self.count += length
        while self.count >= 8:
            self.count -= 8
            byte = self.value >> self.count & 0xFF
            self.out += b"\xff\x00" if byte == 0xFF else bytes([byte])
        self.value &= (1 << self.count) - 1

    def done(self):
        if self.count:
            self.put((1 << (8 - self.count)) - 1, 8 - self.count)
        return bytes(self.out)


def write_progressive_jpeg(path, side, scans):
    """A side x side grey progressive JPEG of one flat colour in the given number of scans: a DC
    scan, then the same AC band again and again, each scan one end-of-band run over every
    block. A decoder does the work of a whole picture for each scan, so time grows with the scans
    (decoders warn of the repeated band and go on)."""
    def segment(marker, data):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(data) + 2) + data
    blocks = ((side + 7) // 8) ** 2
    # One DC code (category 0, "0"), and one four-bit AC code for each end-of-band run length
    # class r (symbol r << 4), r = 0 ... 14.
    dc_table = bytes([0x00, 1] + [0] * 15 + [0])
    ac_table = bytes([0x10] + [0, 0, 0, 15] + [0] * 12 + [r << 4 for r in range(15)])
    head = (b"\xff\xd8" + segment(0xDB, b"\x00" + b"\x01" * 64) +
            segment(0xC2, struct.pack(">BHHB", 8, side, side, 1) + b"\x01\x11\x00") +
            segment(0xC4, dc_table + ac_table))
    dc = _Bits()
    for _ in range(blocks):
        dc.put(0, 1)
    ac = _Bits()
    left = blocks
    while left:
        r = min(left.bit_length() - 1, 14)
        run = min(left, (1 << (r + 1)) - 1)
        ac.put(r, 4)
        ac.put(run - (1 << r), r)
        left -= run
    ac_scan = segment(0xDA, b"\x01\x01\x00\x01\x3f\x00") + ac.done()
    with open(path + ".new", "wb") as out:
        out.write(head + segment(0xDA, b"\x01\x01\x00\x00\x00\x00") + dc.done())
        for _ in range(scans - 1):
            out.write(ac_scan)
        out.write(b"\xff\xd9")
    os.replace(path + ".new", path)


def resident_bytes(pid):
    with contextlib.suppress(OSError):
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    return 0
