#!/usr/bin/env python3
"""Draws the program's own images: the hand pointer (HAND-M.CUR), the pointer shown while a row
of the input list is dragged (drag.ico) and the application icon (kestrium.png).

Usage: make-images.py OUTPUT_FOLDER
       make-images.py --icon-theme THEME_FOLDER
The second form writes the application icon for the desktop's icon theme: THEME_FOLDER/NxN/apps/
kestrium.png at the sizes menus and docks ask for, and scalable/apps/kestrium.svg. Plain Python:
the PNG, ICO, CUR and SVG bytes are written here.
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


ICON_GREEN = (30, 120, 80, 255)
ICON_GOLD = (250, 196, 40, 255)
# The icon's grid, in the 64-pixel drawing's units: cells of 12 by 10 from (8, 9), 4 across and 5
# down, each filled but for a one-unit line around it; the first three of the middle row are gold.
ICON_RADIUS = 10
CELL_W, CELL_H, CELL_LEFT, CELL_TOP, CELL_COLS, CELL_ROWS = 12, 10, 8, 9, 4, 5
# The sizes of the hicolor theme's folders that desktops look in first.
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def cell_fill(row, col):
    return ICON_GOLD if row == 2 and col < 3 else PAPER


def app_icon(size=64):
    """A rounded green sheet with white cell lines; three cells marked in gold as a phrase."""
    pixels = [[CLEAR] * size for _ in range(size)]
    radius = ICON_RADIUS
    for y in range(size):
        for x in range(size):
            dx = max(radius - x, x - (size - 1 - radius), 0)
            dy = max(radius - y, y - (size - 1 - radius), 0)
            if dx * dx + dy * dy <= radius * radius:
                pixels[y][x] = ICON_GREEN
    for row in range(CELL_ROWS):
        for col in range(CELL_COLS):
            x0 = CELL_LEFT + col * CELL_W
            y0 = CELL_TOP + row * CELL_H
            for y in range(y0 + 1, y0 + CELL_H - 1):
                for x in range(x0 + 1, x0 + CELL_W - 1):
                    pixels[y][x] = cell_fill(row, col)
    return pixels


def icon_colour_at(u, v):
    """The icon's colour at (u, v) in the 64-unit drawing, as app_icon() draws it at 64 pixels."""
    col = int((u - CELL_LEFT) // CELL_W)
    row = int((v - CELL_TOP) // CELL_H)
    if 0 <= col < CELL_COLS and 0 <= row < CELL_ROWS:
        x0 = CELL_LEFT + col * CELL_W
        y0 = CELL_TOP + row * CELL_H
        if x0 + 1 <= u < x0 + CELL_W - 1 and y0 + 1 <= v < y0 + CELL_H - 1:
            return cell_fill(row, col)
    # The sheet covers the whole drawing; app_icon()'s corners, measured from pixel centres, have
    # this radius.
    r = ICON_RADIUS + 0.5
    dx = max(r - u, u - (64 - r), 0)
    dy = max(r - v, v - (64 - r), 0)
    return ICON_GREEN if dx * dx + dy * dy <= r * r else CLEAR


def scaled_app_icon(size, samples=4):
    """The icon at any size: each pixel averages samples x samples points of the drawing."""
    if size == 64:
        return app_icon()
    scale = 64 / size
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            r = g = b = a = 0
            for j in range(samples):
                for i in range(samples):
                    c = icon_colour_at((x + (i + 0.5) / samples) * scale,
                                       (y + (j + 0.5) / samples) * scale)
                    r += c[0] * c[3]
                    g += c[1] * c[3]
                    b += c[2] * c[3]
                    a += c[3]
            if a == 0:
                row.append(CLEAR)
            else:
                row.append((round(r / a), round(g / a), round(b / a),
                            round(a / (samples * samples))))
        pixels.append(row)
    return pixels


def app_icon_svg():
    """The same drawing as vectors, for the scalable folder of the icon theme."""
    def rgb(c):
        return "#%02x%02x%02x" % c[:3]
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">',
             '<rect width="64" height="64" rx="%g" fill="%s"/>' % (ICON_RADIUS + 0.5,
                                                                   rgb(ICON_GREEN))]
    for row in range(CELL_ROWS):
        for col in range(CELL_COLS):
            parts.append('<rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>' % (
                CELL_LEFT + col * CELL_W + 1, CELL_TOP + row * CELL_H + 1, CELL_W - 2,
                CELL_H - 2, rgb(cell_fill(row, col))))
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def write_icon_theme(theme):
    for size in THEME_SIZES:
        folder = os.path.join(theme, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "kestrium.png"), "wb") as f:
            f.write(png_file(scaled_app_icon(size)))
    folder = os.path.join(theme, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "kestrium.svg"), "w", encoding="utf-8") as f:
        f.write(app_icon_svg())


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--icon-theme":
        write_icon_theme(sys.argv[2])
        return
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
