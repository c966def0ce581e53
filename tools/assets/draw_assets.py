#!/usr/bin/env python3
"""Draws the window's pictures (our own generic drawings) and writes them as PNG files:
assets/logo.png (with an embedded colour profile) and assets/icons/*.png (image header,
image data and end marker only), and the program's own picture, assets/program-icon.png (the
executable's icon and Prism Launcher's instance icon). Every file is 8-bit RGBA, not interlaced.

Usage: tools/assets/draw_assets.py [ASSETS_DIR]   (standard library only)
"""
import math
import pathlib
import struct
import sys
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[2]


# ---------------------------------------------------------------------------- canvas
class Canvas:
    """An RGBA canvas drawn at `ss` times the size and averaged down when saved."""

    def __init__(self, w, h, ss=4):
        self.w, self.h, self.ss = w, h, ss
        self.W, self.H = w * ss, h * ss
        self.px = [[(0, 0, 0, 0)] * self.W for _ in range(self.H)]

    def _blend(self, x, y, c):
        r, g, b, a = c
        if a >= 255:
            self.px[y][x] = c
            return
        dr, dg, db, da = self.px[y][x]
        fa = a / 255.0
        oa = fa + da / 255.0 * (1 - fa)
        if oa <= 0:
            return
        mix = lambda s, d: int(round((s * fa + d * da / 255.0 * (1 - fa)) / oa))
        self.px[y][x] = (mix(r, dr), mix(g, dg), mix(b, db), int(round(oa * 255)))

    def rect(self, x, y, w, h, c):
        """Axis-aligned rectangle in output pixels."""
        s = self.ss
        x0, y0 = max(0, int(round(x * s))), max(0, int(round(y * s)))
        x1, y1 = min(self.W, int(round((x + w) * s))), min(self.H, int(round((y + h) * s)))
        for yy in range(y0, y1):
            row = self.px[yy]
            if c[3] >= 255:
                row[x0:x1] = [c] * max(0, x1 - x0)
            else:
                for xx in range(x0, x1):
                    self._blend(xx, yy, c)

    def polygon(self, pts, c):
        """Filled polygon (even-odd), points in output pixels."""
        s = self.ss
        P = [(x * s, y * s) for x, y in pts]
        ys = [p[1] for p in P]
        y0, y1 = max(0, int(math.floor(min(ys)))), min(self.H - 1, int(math.ceil(max(ys))))
        n = len(P)
        for yy in range(y0, y1 + 1):
            sy = yy + 0.5
            xs = []
            for i in range(n):
                ax, ay = P[i]
                bx, by = P[(i + 1) % n]
                if (ay <= sy < by) or (by <= sy < ay):
                    xs.append(ax + (sy - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                xa = max(0, int(math.ceil(xs[i] - 0.5)))
                xb = min(self.W, int(math.ceil(xs[i + 1] - 0.5)))
                for xx in range(xa, xb):
                    self._blend(xx, yy, c)

    def line(self, x0, y0, x1, y1, width, c):
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy) or 1.0
        nx, ny = -dy / length * width / 2, dx / length * width / 2
        self.polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], c)

    def circle(self, cx, cy, r, c, steps=48):
        self.polygon([(cx + r * math.cos(2 * math.pi * i / steps), cy + r * math.sin(2 * math.pi * i / steps))
                      for i in range(steps)], c)

    def ring_arc(self, cx, cy, r, width, a0, a1, c, steps=40):
        """A thick arc from angle a0 to a1 (degrees, clockwise from east)."""
        outer, inner = [], []
        for i in range(steps + 1):
            a = math.radians(a0 + (a1 - a0) * i / steps)
            outer.append((cx + (r + width / 2) * math.cos(a), cy + (r + width / 2) * math.sin(a)))
            inner.append((cx + (r - width / 2) * math.cos(a), cy + (r - width / 2) * math.sin(a)))
        self.polygon(outer + inner[::-1], c)

    def outline_rect(self, x, y, w, h, t, c):
        self.rect(x, y, w, t, c)
        self.rect(x, y + h - t, w, t, c)
        self.rect(x, y + t, t, h - 2 * t, c)
        self.rect(x + w - t, y + t, t, h - 2 * t, c)

    def pixels(self):
        """Averaged down to the output size, as rows of RGBA bytes."""
        s, n = self.ss, self.ss * self.ss
        rows = []
        for y in range(self.h):
            out = bytearray()
            src = self.px[y * s:(y + 1) * s]
            for x in range(self.w):
                r = g = b = a = 0
                for row in src:
                    for pr, pg, pb, pa in row[x * s:(x + 1) * s]:
                        r += pr * pa
                        g += pg * pa
                        b += pb * pa
                        a += pa
                if a:
                    out += bytes((r // a, g // a, b // a, a // n))
                else:
                    out += b"\0\0\0\0"
            rows.append(bytes(out))
        return rows


# ---------------------------------------------------------------------------- PNG
def chunk(tag, data):
    return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)


def write_png(path, w, h, rows, icc=None):
    raw = b"".join(b"\0" + r for r in rows)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    if icc is not None:
        data += chunk(b"iCCP", b"sRGB built-in\0\0" + zlib.compress(icc, 9))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def s15(v):
    return struct.pack(">i", int(round(v * 65536)))


def srgb_profile():
    """A small ICC v2 display profile: sRGB primaries adapted to D50, gamma 2.2 curves."""
    def text_desc(s):
        b = s.encode("ascii") + b"\0"
        return b"desc\0\0\0\0" + struct.pack(">I", len(b)) + b + b"\0" * 12 + b"\0\0\0" + b"\0" * 67

    def xyz(x, y, z):
        return b"XYZ \0\0\0\0" + s15(x) + s15(y) + s15(z)

    curve = b"curv\0\0\0\0" + struct.pack(">IH", 1, 0x0233) + b"\0\0"
    tags = [
        (b"desc", text_desc("sRGB built-in")),
        (b"cprt", b"text\0\0\0\0" + b"No copyright, use freely\0"),
        (b"wtpt", xyz(0.9642, 1.0, 0.8249)),
        (b"rXYZ", xyz(0.4361, 0.2225, 0.0139)),
        (b"gXYZ", xyz(0.3851, 0.7169, 0.0971)),
        (b"bXYZ", xyz(0.1431, 0.0606, 0.7141)),
        (b"rTRC", curve), (b"gTRC", curve), (b"bTRC", curve),
    ]
    offset = 128 + 4 + 12 * len(tags)
    table, body = b"", b""
    for sig, data in tags:
        while len(data) % 4:
            data += b"\0"
        table += sig + struct.pack(">II", offset + len(body), len(data))
        body += data
    size = offset + len(body)
    header = struct.pack(">I", size) + b"\0\0\0\0" + struct.pack(">I", 0x02100000) + b"mntrRGB XYZ "
    header += struct.pack(">6H", 2024, 1, 1, 0, 0, 0) + b"acsp" + b"\0" * 24 + struct.pack(">I", 0)
    header += s15(0.9642) + s15(1.0) + s15(0.8249) + b"\0" * 4 + b"\0" * 16 + b"\0" * 28
    assert len(header) == 128
    return header + struct.pack(">I", len(tags)) + table + body


# ---------------------------------------------------------------------------- block letters
FONT = {
    "W": ["10001", "10001", "10001", "10101", "10101", "11011", "10001"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "V": ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
}
VIOLET = (0x6C, 0x5C, 0xE0, 255)
VIOLET_LIGHT = (0x9A, 0x8E, 0xF5, 255)
GOLD = (0xE8, 0xB0, 0x30, 255)
GOLD_DARK = (0xA8, 0x74, 0x14, 255)
OUTLINE = (0x2A, 0x10, 0x48, 255)


def block_word(cv, word, x, y, cw, ch, outline):
    """Letters of cells cw x ch; violet in the upper half, gold below, bevelled, outlined."""
    cells = []
    for i, letter in enumerate(word):
        for r, line in enumerate(FONT[letter]):
            for c, bit in enumerate(line):
                if bit == "1":
                    cells.append((x + (i * 6 + c) * cw, y + r * ch, r))
    for cx, cy, _ in cells:
        cv.rect(cx - outline, cy - outline, cw + 2 * outline, ch + 2 * outline, OUTLINE)
    bevel = max(1.0, min(cw, ch) / 6)
    for cx, cy, r in cells:
        upper = r < 3 or (r == 3 and False)
        base = VIOLET if r <= 3 else GOLD
        light = VIOLET_LIGHT if r <= 3 else (0xF8, 0xD8, 0x70, 255)
        dark = (0x48, 0x38, 0xA8, 255) if r <= 3 else GOLD_DARK
        del upper
        cv.rect(cx, cy, cw, ch, base)
        cv.rect(cx, cy, cw, bevel, light)
        cv.rect(cx, cy + ch - bevel, cw, bevel, dark)


def logo():
    cv = Canvas(960, 385, ss=1)
    word = "WYVERNHOLME"
    cw, ch = 14, 34
    width = (len(word) * 6 - 1) * cw
    block_word(cv, word, (960 - width) / 2, (385 - 7 * ch) / 2, cw, ch, 5)
    return cv


def smp(size=128):
    """The server's emblem; also the program's own picture, drawn at 256 px (program-icon.png)."""
    cv = Canvas(size, size, ss=1)
    k = size / 128
    block_word(cv, "WH", (size - 11 * 10 * k) / 2, 6 * k, 10 * k, 9 * k, 2 * k)
    block_word(cv, "SMP", (size - 17 * 7 * k) / 2, (6 + 63 + 6) * k, 7 * k, 6.5 * k, 2 * k)
    return cv


# ---------------------------------------------------------------------------- icons
GREY = (0xD6, 0xD6, 0xD6, 255)
PINK = (0xF0, 0x8C, 0xB4, 255)


def prism():
    cv = Canvas(128, 128)
    cx, cy, r = 64, 64, 58
    colours = [(0xE0, 0x4E, 0x4E, 255), (0xF0, 0x9A, 0x30, 255), (0xE8, 0xD0, 0x40, 255),
               (0x5C, 0xC0, 0x58, 255), (0x3C, 0x8C, 0xE0, 255), (0x90, 0x5C, 0xD8, 255)]
    corners = [(cx + r * math.cos(math.radians(60 * i - 90)), cy + r * math.sin(math.radians(60 * i - 90))) for i in range(6)]
    for i in range(6):
        cv.polygon([(cx, cy), corners[i], corners[(i + 1) % 6]], colours[i])
    # The cube: three rhombi in shades of white.
    s = 24
    top = [(cx, cy - s), (cx + s * 0.87, cy - s / 2), (cx, cy), (cx - s * 0.87, cy - s / 2)]
    left = [(cx - s * 0.87, cy - s / 2), (cx, cy), (cx, cy + s), (cx - s * 0.87, cy + s / 2)]
    right = [(cx + s * 0.87, cy - s / 2), (cx + s * 0.87, cy + s / 2), (cx, cy + s), (cx, cy)]
    cv.polygon(top, (255, 255, 255, 255))
    cv.polygon(left, (0xE4, 0xE4, 0xE4, 255))
    cv.polygon(right, (0xC8, 0xC8, 0xC8, 255))
    return cv


def official():
    cv = Canvas(128, 128, ss=1)
    face = ["################",
            "#..............#",
            "#..............#",
            "#..............#",
            "#...##....##...#",
            "#...##....##...#",
            "#..............#",
            "#..............#",
            "#..............#",
            "#..#........#..#",
            "#...#......#...#",
            "#....######....#",
            "#..............#",
            "#..............#",
            "#..............#",
            "################"]
    for y, line in enumerate(face):
        for x, ch in enumerate(line):
            shade = (0x4C, 0xA8, 0x3C, 255) if (x * 7 + y * 3) % 5 else (0x5E, 0xBC, 0x4A, 255)
            colour = (0x2E, 0x6B, 0x22, 255) if ch == "#" else shade
            if ch == "#" and 0 < x < 15 and 0 < y < 15:
                colour = (0x1E, 0x24, 0x1C, 255)
            cv.rect(x * 8, y * 8, 8, 8, colour)
    return cv


def curseforge():
    cv = Canvas(128, 128)
    orange = (0xF1, 0x64, 0x36, 255)
    anvil = [(14, 40), (112, 40), (112, 52), (96, 58), (84, 70), (84, 80), (98, 92), (98, 100),
             (30, 100), (30, 92), (44, 80), (44, 70), (30, 62), (14, 50)]
    cv.polygon(anvil, orange)
    cv.rect(24, 104, 80, 8, orange)
    return cv


def rpg():
    cv = Canvas(64, 64, ss=1)
    crown = ["................",
             "................",
             "..#....##....#..",
             ".###..####..###.",
             "..#....##....#..",
             "..##..####..##..",
             "..###.####.###..",
             "..############..",
             "..############..",
             "..#o##o##o##o#..",
             "..############..",
             "..############..",
             "................",
             "................",
             "................",
             "................"]
    for y, line in enumerate(crown):
        for x, ch in enumerate(line):
            if ch == "#":
                cv.rect(x * 4, y * 4 + 8, 4, 4, (0xF2, 0xC2, 0x3A, 255) if y < 9 else (0xC8, 0x92, 0x1C, 255))
            elif ch == "o":
                cv.rect(x * 4, y * 4 + 8, 4, 4, (0xD8, 0x3A, 0x3A, 255))
    return cv


def news():
    cv = Canvas(64, 64)
    cv.outline_rect(10, 8, 44, 48, 4, GREY)
    cv.rect(17, 15, 14, 12, GREY)
    for y in (17, 24):
        cv.rect(35, y, 12, 3, GREY)
    for y in (33, 40, 47):
        cv.rect(17, y, 30, 3, GREY)
    return cv


def settings():
    cv = Canvas(64, 64)
    for y, knob in ((16, 22), (32, 42), (48, 30)):
        cv.rect(10, y - 2, 44, 4, GREY)
        cv.circle(knob, y, 6, GREY)
        cv.circle(knob, y, 2.5, (0x3A, 0x3A, 0x3A, 255))
    return cv


def folder():
    cv = Canvas(64, 64)
    outer = [(8, 14), (26, 14), (31, 20), (56, 20), (56, 52), (8, 52)]
    inner = [(12, 18), (24, 18), (29, 24), (52, 24), (52, 48), (12, 48)]
    cv.polygon(outer + [outer[0]] + inner[::-1] + [inner[-1]], GREY)
    cv.rect(12, 27, 40, 3, GREY)
    return cv


def sync():
    cv = Canvas(64, 64)
    cv.ring_arc(32, 32, 18, 5, 200, 340, GREY)
    cv.ring_arc(32, 32, 18, 5, 20, 160, GREY)
    # Arrowheads at the end of each arc, pointing along the turn.
    for end in (340, 160):
        a = math.radians(end)
        px, py = 32 + 18 * math.cos(a), 32 + 18 * math.sin(a)
        tx, ty = -math.sin(a), math.cos(a)
        nx, ny = math.cos(a), math.sin(a)
        cv.polygon([(px + tx * 9, py + ty * 9), (px + nx * 8, py + ny * 8), (px - nx * 8, py - ny * 8)], GREY)
    return cv


def trash():
    cv = Canvas(64, 64)
    cv.rect(10, 14, 44, 4, PINK)
    cv.outline_rect(25, 8, 14, 8, 3, PINK)
    body_outer = [(14, 20), (50, 20), (46, 56), (18, 56)]
    body_inner = [(18, 24), (46, 24), (43, 52), (21, 52)]
    cv.polygon(body_outer + [body_outer[0]] + body_inner[::-1] + [body_inner[-1]], PINK)
    for x in (26, 31, 36):
        cv.rect(x, 28, 3, 20, PINK)
    return cv


def main():
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "assets"
    pictures = [("logo.png", logo), ("icons/prism.png", prism), ("icons/official.png", official),
                ("icons/curseforge.png", curseforge), ("icons/smp.png", smp), ("icons/rpg.png", rpg),
                ("icons/news.png", news), ("icons/settings.png", settings), ("icons/folder.png", folder),
                ("icons/sync.png", sync), ("icons/trash.png", trash), ("program-icon.png", lambda: smp(256))]
    for path, draw in pictures:
        cv = draw()
        write_png(out / path, cv.w, cv.h, cv.pixels(), srgb_profile() if path == "logo.png" else None)
        print(path, (out / path).stat().st_size)


if __name__ == "__main__":
    main()
