#!/usr/bin/env python3
"""Writes the programs' Windows icon (win32/rallytiming.ico): a chequered
flag, black and white squares in a dark frame, at 16x16, 32x32 and 48x48,
32-bit with alpha. Run it again only to change the icon; the .ico is kept in
the repository so that the build needs no image tools.

    tools/windows/make_icon.py [OUT]
"""
import struct
import sys


def pixels(size):
    """Rows from the top, each a list of (b, g, r, a)."""
    frame = max(1, size // 16)
    cells = 4
    inner = size - 2 * frame
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            if x < frame or y < frame or x >= size - frame or y >= size - frame:
                row.append((0x40, 0x20, 0x10, 0xFF))  # dark blue frame
                continue
            cx = (x - frame) * cells // inner
            cy = (y - frame) * cells // inner
            white = (cx + cy) % 2 == 0
            row.append((0xFF, 0xFF, 0xFF, 0xFF) if white else (0x00, 0x00, 0x00, 0xFF))
        rows.append(row)
    return rows


def image(size):
    """One icon image: BITMAPINFOHEADER, BGRA rows bottom up, AND mask."""
    rows = pixels(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes(p) for row in reversed(rows) for p in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)
    return header + colour + mask


def icon(sizes):
    images = [image(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


if __name__ == "__main__":
    path = sys.argv[1] if len(sys.argv) > 1 else "win32/rallytiming.ico"
    with open(path, "wb") as f:
        f.write(icon([16, 32, 48]))
