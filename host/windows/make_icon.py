#!/usr/bin/env python3
"""Writes trevasso.ico: one 16 x 16 icon, two monitors side by side and the
cursor's way across the seam. Run it again after changing the picture."""
import struct
from pathlib import Path

# One character a pixel, top row first.
PICTURE = [
    "................",
    "................",
    "kkkkkkk..kkkkkkk",
    "kbbbbbk..kbbbbbk",
    "kbbbbbk..kbbbbbk",
    "kbbwbbk..kbbbbbk",
    "kbbwwbk..kbbbbbk",
    "kbwwwwwwwwwwwbbk",
    "kbbwwbk..kbbbbbk",
    "kbbwbbk..kbbbbbk",
    "kbbbbbk..kbbbbbk",
    "kkkkkkk..kkkkkkk",
    "...kk......kk...",
    "..kkkk....kkkk..",
    "................",
    "................",
]
COLOURS = {  # B, G, R, A
    ".": (0, 0, 0, 0),
    "k": (0x30, 0x30, 0x30, 0xFF),
    "b": (0xD0, 0x78, 0x1E, 0xFF),
    "w": (0xFF, 0xFF, 0xFF, 0xFF),
}
SIZE = 16


def icon_bytes() -> bytes:
    pixels = b"".join(bytes(COLOURS[c]) for row in reversed(PICTURE) for c in row)
    # AND mask: one bit a pixel, rows padded to 32 bits; alpha does the work.
    mask = bytes(4 * SIZE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    assert len(PICTURE) == SIZE and all(len(row) == SIZE for row in PICTURE)
    Path(__file__).with_name("trevasso.ico").write_bytes(icon_bytes())
