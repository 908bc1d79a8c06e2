#!/usr/bin/env python3
"""Draws the program's own images: the hand pointer (HAND-M.CUR), the pointer shown while a row
of the input list is dragged (drag.ico) and the application icon (kestrium.png).

Usage: make-images.py OUTPUT_FOLDER. Plain Python: the PNG, ICO and CUR bytes are written here.
"""
import os
import struct
import sys
import zlib

# The hand: '#' outline, 'o' fill, '.' transparent. The hot spot is the tip of the finger.
HAND = """
.........##.....................
........#oo#....................
........#oo#....................
........#oo#....................
........#oo#....................
........#oo###..................
........#oo#oo###...............
........#oo#oo#oo##.............
........#oo#oo#oo#o#............
..###...#oo#oo#oo#oo#...........
..#oo#..#oooooooooooo#..........
...#oo#.#oooooooooooo#..........
....#oo##ooooooooooooo#.........
.....#ooooooooooooooooo#........
.....#ooooooooooooooooo#........
......#oooooooooooooooo#........
......#ooooooooooooooo#.........
.......#oooooooooooooo#.........
........#oooooooooooo#..........
........#oooooooooooo#..........
.........############...........
"""
HAND_HOT_SPOT = (9, 0)

# The drag pointer: a sheet of paper between an up and a down arrow.
DRAG = """
...............##...............
..............####..............
.............######.............
............########............
...............##...............
.........##############.........
.........#oooooooooooo#.........
.........#o########ooo#.........
.........#oooooooooooo#.........
.........#o##########o#.........
.........#oooooooooooo#.........
.........#o######oooooo#........
.........#oooooooooooo#.........
.........#o##########o#.........
.........#oooooooooooo#.........
.........##############.........
...............##...............
............########............
.............######.............
..............####..............
...............##...............
"""

INK = (0, 0, 0, 255)
PAPER = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


def art_to_pixels(art, size=32):
    rows = [line for line in art.strip("\n").split("\n")]
    pixels = [[CLEAR] * size for _ in range(size)]
    for y, line in enumerate(rows[:size]):
        for x, ch in enumerate(line[:size]):
            pixels[y][x] = INK if ch == "#" else PAPER if ch == "o" else CLEAR
    return pixels


def bmp_entry(pixels):
    """The image data of one ICO/CUR entry: a 32-bit BMP (bottom-up) and its AND mask."""
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytearray()
    for row in reversed(pixels):
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    mask = bytearray()
    stride = ((size + 31) // 32) * 4
    for row in reversed(pixels):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(xor) + bytes(mask)


def icon_file(pixels, cursor=False, hot_spot=(0, 0)):
    data = bmp_entry(pixels)
    size = len(pixels)
    kind = 2 if cursor else 1
    first, second = hot_spot if cursor else (1, 32)
    head = struct.pack("<HHH", 0, kind, 1)
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, first, second, len(data), 22)
    return head + entry + data


def png_file(pixels):
    height = len(pixels)
    width = len(pixels[0])
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for px in row:
            raw += bytes(px)

    def chunk(tag, body):
        return (struct.pack(">I", len(body)) + tag + body +
                struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF))

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def app_icon(size=64):
    """A rounded green sheet with white cell lines; three cells marked in gold as a phrase."""
    pixels = [[CLEAR] * size for _ in range(size)]
    radius = 10
    green = (30, 120, 80, 255)
    gold = (250, 196, 40, 255)
    for y in range(size):
        for x in range(size):
            dx = max(radius - x, x - (size - 1 - radius), 0)
            dy = max(radius - y, y - (size - 1 - radius), 0)
            if dx * dx + dy * dy <= radius * radius:
                pixels[y][x] = green
    cell_w, cell_h = 12, 10
    left, top = 8, 9
    for row in range(5):
        for col in range(4):
            x0 = left + col * cell_w
            y0 = top + row * cell_h
            fill = gold if row == 2 and col < 3 else PAPER
            for y in range(y0 + 1, y0 + cell_h - 1):
                for x in range(x0 + 1, x0 + cell_w - 1):
                    pixels[y][x] = fill
    return pixels


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "HAND-M.CUR"), "wb") as f:
        f.write(icon_file(art_to_pixels(HAND), cursor=True, hot_spot=HAND_HOT_SPOT))
    with open(os.path.join(out, "drag.ico"), "wb") as f:
        f.write(icon_file(art_to_pixels(DRAG)))
    with open(os.path.join(out, "kestrium.png"), "wb") as f:
        f.write(png_file(app_icon()))


if __name__ == "__main__":
    main()
