#!/usr/bin/env python3
"""Writes the layout test font: every glyph is a 1 em box, so text widths are exact.

Usage: make_test_font.py OUTPUT.ttf   (needs python3-fonttools)
"""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

UPM = 2048  # a power of two keeps every scaled advance exact in binary
FAMILY = "WyvernBox"

# ASCII, Latin-1 and Latin Extended-A, and the punctuation the window's texts use.
CODEPOINTS = list(range(0x21, 0x7F)) + list(range(0xA1, 0x180)) + [0x2013, 0x2014, 0x2026]


def box_glyph():
    pen = TTGlyphPen(None)
    # Outline inset a little so neighbouring glyphs stay apart when drawn.
    pen.moveTo((120, -280))
    pen.lineTo((120, 1500))
    pen.lineTo((1928, 1500))
    pen.lineTo((1928, -280))
    pen.closePath()
    return pen.glyph()


def main(out):
    names = [".notdef", "space", "nbsp"] + ["g%04X" % cp for cp in CODEPOINTS]
    fb = FontBuilder(UPM, isTTF=True)
    fb.setupGlyphOrder(names)
    cmap = {0x20: "space", 0xA0: "nbsp"}
    cmap.update({cp: "g%04X" % cp for cp in CODEPOINTS})
    fb.setupCharacterMap(cmap)
    empty = TTGlyphPen(None).glyph()
    glyphs = {n: box_glyph() for n in names}
    glyphs["space"] = empty
    glyphs["nbsp"] = empty
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({n: (UPM, 0) for n in names})
    fb.setupHorizontalHeader(ascent=1640, descent=-408)
    fb.setupNameTable({"familyName": FAMILY, "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=1640, sTypoDescender=-408, sTypoLineGap=0, usWinAscent=1640, usWinDescent=408,
                fsSelection=0x40 | 0x80)
    fb.setupPost()
    fb.save(out)


if __name__ == "__main__":
    main(sys.argv[1])
