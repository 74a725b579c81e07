#!/usr/bin/python3
"""Makes the font fixtures of the interface-font tests in a folder:

  blank.ttf   family "Aaa Blank": maps A-Z and Cyrillic, claims the Latin
              and Cyrillic ranges, but every glyph is empty;
  takao.ttf   family "TakaoGothic": a few glyphs of Droid Sans Fallback
              (Latin, kana, hangul, the ideographs the interface fonts
              try for Japanese and for simplified and traditional
              Chinese) claiming every script.

  make_ui_fonts.py FOLDER
"""
import sys

from fontTools import subset
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

DROID = '/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf'

# OS/2 ulUnicodeRange bits: Latin 0, 1; Cyrillic 9; Hangul 28, 52, 56;
# kana 48-50; CJK 59, 61, 68.
LATIN_CYRILLIC = (0, 1, 9)
EVERY_SCRIPT = (0, 1, 9, 28, 48, 49, 50, 52, 56, 59, 61, 68)


def ranges(bits):
    words = [0, 0, 0, 0]
    for b in bits:
        words[b // 32] |= 1 << (b % 32)
    return words


def set_ranges(font, bits):
    os2 = font['OS/2']
    os2.ulUnicodeRange1, os2.ulUnicodeRange2, os2.ulUnicodeRange3, os2.ulUnicodeRange4 = ranges(bits)


def blank(path):
    chars = [chr(c) for c in range(0x41, 0x5B)] + [chr(c) for c in range(0x410, 0x450)]
    names = ['.notdef'] + [f'g{ord(c):04X}' for c in chars]
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({ord(c): f'g{ord(c):04X}' for c in chars})
    empty = TTGlyphPen(None).glyph()
    fb.setupGlyf({n: empty for n in names})
    fb.setupHorizontalMetrics({n: (600, 0) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({'familyName': 'Aaa Blank', 'styleName': 'Regular'})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    set_ranges(fb.font, LATIN_CYRILLIC)
    fb.save(path)


def takao(path):
    font = TTFont(DROID)
    opts = subset.Options()
    opts.name_IDs = ['*']
    opts.notdef_outline = True
    sub = subset.Subsetter(opts)
    # A space keeps usFirstCharIndex at 0x20 (a higher one shifts every look-up).
    sub.populate(text=' ABCabc\u3042\u3044\ud55c\uae00\u4e2d\u6587'
                      '\u30a2\u65e5\u672c\u8a9e\u306e\u30f3\u30fc'
                      '\u7e41\u9ad4\u8edf\u9078\u64c7\u7b80\u4f53\u8f6f\u4ef6\u9009\u62e9')
    sub.subset(font)
    for rec in font['name'].names:
        if rec.nameID in (1, 16):
            rec.string = 'TakaoGothic'
        elif rec.nameID == 4:
            rec.string = 'TakaoGothic'
        elif rec.nameID == 6:
            rec.string = 'TakaoGothic'
    set_ranges(font, EVERY_SCRIPT)
    font.save(path)


def main():
    folder = sys.argv[1]
    blank(f'{folder}/blank.ttf')
    takao(f'{folder}/takao.ttf')


if __name__ == '__main__':
    main()
