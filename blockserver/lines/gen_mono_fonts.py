#!/usr/bin/env python3
"""Writes mono_fonts.inc: the five fonts of the monochrome displays.

Font 1 (7 rows, 6 columns) is shrunk from the graphics kit's 16-pixel font; fonts 2..5 are
drawn as segment digits at their heights. Each glyph is emitted twice: by columns (bit k =
row k, for the column-band display) and by rows (the leftmost column in the highest of the
glyph's width bits, for the row display).
Run: python3 blockserver/lines/gen_mono_fonts.py > blockserver/lines/mono_fonts.inc
"""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def kit_font16():
    text = (ROOT / "platform/embgfx/font_data.cpp").read_text()
    block = text[text.index("kBits16[]"):text.index("};", text.index("kBits16[]"))]
    glyphs, code = {}, None
    for line in block.splitlines()[1:]:
        m = re.match(r"\s*// (\d+)", line)
        if m:
            code = int(m.group(1))
            glyphs[code] = []
        elif code is not None:
            glyphs[code] += [int(v, 16) for v in re.findall(r"0x[0-9a-f]{2}", line)]
    return glyphs  # code -> 16 rows, 7 columns in bits 7..1


def shrink(rows16, width):
    # Source rows 2..13 (12 rows) onto 7 rows and 7 columns onto width - 1, OR-pooled, so
    # thin strokes survive; the last column stays blank as the gap.
    cols = width - 1
    out = [[0] * width for _ in range(7)]
    for r in range(7):
        r0, r1 = 2 + r * 12 // 7, 2 + (r + 1) * 12 // 7
        for c in range(cols):
            c0, c1 = c * 7 // cols, max(c * 7 // cols + 1, (c + 1) * 7 // cols)
            out[r][c] = int(any((rows16[y] >> (7 - x)) & 1 for y in range(r0, r1) for x in range(c0, c1)))
    return out


def font1():
    kit = kit_font16()
    glyphs, widths = [], []
    for code in range(32, 256):
        w = 13 if code in (166, 167) else 6
        rows = kit.get(code)
        if rows is None or len(rows) < 16:
            px = [[0] * w for _ in range(7)]
        else:
            px = shrink(rows, w)
        glyphs.append(px)
        widths.append(w)
    return 7, glyphs, widths, list(range(224))


# Segments: a top, b top right, c bottom right, d bottom, e bottom left, f top left, g middle.
SEGS = {"0": "abcdef", "1": "bc", "2": "abdeg", "3": "abcdg", "4": "bcfg", "5": "acdfg",
        "6": "acdefg", "7": "abc", "8": "abcdefg", "9": "abcdfg", "-": "g", "F": "aefg",
        "A": "abcefg", "L": "def", "C": "adef", "H": "bcefg", "S": "acdfg", "?": "abeg"}
ORDER = "0123456789.-?FAILCHMS<>^v "  # glyph indexes 0..25


def numeric(height, normal, dot, minus, eye, em):
    t = max(1, height // 6)  # stroke
    glyphs, widths = [], []
    for ch in ORDER:
        w = {".": dot, " ": dot, "-": minus, "I": eye, "M": em}.get(ch, normal)
        if height == 5 and ch in "^v":
            w = 6
        cw = w - 1  # last column is the gap
        px = [[0] * w for _ in range(height)]

        def fill(x0, y0, x1, y1):
            for y in range(max(0, y0), min(height, y1)):
                for x in range(max(0, x0), min(cw, x1)):
                    px[y][x] = 1
        mid = (height - t) // 2
        if ch in SEGS:
            s = SEGS[ch]
            if "a" in s: fill(0, 0, cw, t)
            if "d" in s: fill(0, height - t, cw, height)
            if "g" in s: fill(0, mid, cw, mid + t)
            if "f" in s: fill(0, 0, t, mid + t)
            if "b" in s: fill(cw - t, 0, cw, mid + t)
            if "e" in s: fill(0, mid, t, height)
            if "c" in s: fill(cw - t, mid, cw, height)
        elif ch == ".":
            fill(0, height - t, t, height)
        elif ch == "I":
            fill((cw - t) // 2, 0, (cw - t) // 2 + t, height)
        elif ch == "M":
            fill(0, 0, t, height); fill(cw - t, 0, cw, height)
            for y in range(height // 2 + 1):
                x = y * (cw // 2) // max(1, height // 2)
                fill(x, y, x + t, y + 1); fill(cw - x - t, y, cw - x, y + 1)
        elif ch in "<>^v":
            for y in range(height):
                d = abs(y - (height - 1) / 2)
                if ch in "<>":
                    n = int(cw * (1 - d / ((height + 1) / 2)))
                    if ch == "<": fill(cw - n, y, cw, y + 1)
                    else: fill(0, y, n, y + 1)
            if ch in "^v":
                for y in range(height):
                    k = y if ch == "^" else height - 1 - y
                    half = k * cw // (2 * max(1, height - 1))
                    c = cw // 2
                    fill(c - half, y, c + half + 1, y + 1)
        glyphs.append(px)
        widths.append(w)
    cmap = []
    for code in range(32, 256):
        idx = {160: 21, 161: 22, 162: 23, 163: 24}.get(code)
        if idx is None:
            c = chr(code)
            idx = ORDER.index(c) if c in ORDER[:12] + "FAILCHMS " and c != "?" else 12
        cmap.append(idx)
    return height, glyphs, widths, cmap


def emit(n, font):
    height, glyphs, widths, cmap = font
    out = []
    cols, rows, offs = [], [], []
    for px in glyphs:
        offs.append(len(cols))
        w = len(px[0])
        for x in range(w):
            cols.append(sum(px[y][x] << y for y in range(height)))
        for y in range(height):
            rows.append(sum(px[y][x] << (w - 1 - x) for x in range(w)))
    def arr(kind, name, vals, per=12):
        out.append(f"static const {kind} {name}[] = {{")
        for i in range(0, len(vals), per):
            out.append("    " + ", ".join(vals[i:i + per]) + ",")
        out.append("};")
    arr("uint32_t", f"kCols{n}", [f"0x{v:x}" for v in cols], 8)
    arr("uint32_t", f"kRows{n}", [f"0x{v:x}" for v in rows], 8)
    arr("uint16_t", f"kOffsets{n}", [str(v) for v in offs])
    arr("int16_t", f"kWidths{n}", [str(v) for v in widths], 16)
    arr("uint8_t", f"kMap{n}", [str(v) for v in cmap], 16)
    out.append(f"static const MonoFontData kMonoFont{n}{{{height}, {len(glyphs)}, kCols{n}, kRows{n}, "
               f"kOffsets{n}, kWidths{n}, kMap{n}}};")
    return "\n".join(out)


def main():
    fonts = [font1(), numeric(5, 4, 2, 4, 2, 6), numeric(11, 9, 3, 6, 5, 12),
             numeric(15, 14, 6, 10, 8, 17), numeric(19, 19, 7, 11, 9, 22)]
    print("// Generated by blockserver/lines/gen_mono_fonts.py; do not edit.")
    for i, f in enumerate(fonts, 1):
        print(emit(i, f))


if __name__ == "__main__":
    sys.exit(main())
