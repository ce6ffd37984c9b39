#!/usr/bin/env python3
"""Renders quillark.svg at 32x32 and writes the raw 8-bit RGBA rows (top first) to 32x32.rgba,
the window icon the executable carries uncompressed. Run again after changing the SVG."""
import os
import struct
import subprocess
import zlib

here = os.path.dirname(os.path.abspath(__file__))
png = subprocess.run(["rsvg-convert", "-w", "32", "-h", "32", os.path.join(here, "quillark.svg")],
                     check=True, capture_output=True).stdout

assert png[:8] == b"\x89PNG\r\n\x1a\n", "rsvg-convert did not write a PNG"
pos, idat, header = 8, b"", None
while pos < len(png):
    (length,) = struct.unpack(">I", png[pos:pos + 4])
    kind, data = png[pos + 4:pos + 8], png[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        header = struct.unpack(">IIBBBBB", data)
    elif kind == b"IDAT":
        idat += data
    pos += 12 + length
width, height, depth, colour, _, _, interlace = header
assert (width, height, depth, colour, interlace) == (32, 32, 8, 6, 0), header

raw, stride, bpp = zlib.decompress(idat), width * 4, 4
rows, prev = [], bytearray(stride)
for y in range(height):
    kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b, c = prev[i], prev[i - bpp] if i >= bpp else 0
        if kind == 1:
            line[i] = (line[i] + a) & 0xFF
        elif kind == 2:
            line[i] = (line[i] + b) & 0xFF
        elif kind == 3:
            line[i] = (line[i] + (a + b) // 2) & 0xFF
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
    rows.append(bytes(line))
    prev = line

with open(os.path.join(here, "32x32.rgba"), "wb") as out:
    out.write(b"".join(rows))
