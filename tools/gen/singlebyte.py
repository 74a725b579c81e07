#!/usr/bin/python3
"""Writes src/base/text/singlebyte_tables.inc: the byte-to-UTF-16 tables of
the single-byte code pages.

Each table is the code page's published mapping as Python's codecs carry it
(they are made from the vendor mapping files and ISO/IEC 8859), EBCDIC 870
from glibc's charmap IBM870 (Python has no codec for it), with the changes
listed in DEVIATIONS below: they keep text written by the program's earlier
releases and by the Windows converters decoding to the same units. Every
byte that the source leaves undefined must be covered by a deviation.

  singlebyte.py [--check] [OUTPUT]
"""
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, __file__.rsplit('/', 1)[0])
import genlib  # noqa: E402

# Code page -> Python codec, or 'charmap:NAME' for a glibc charmap.
SOURCES = [
    (37, 'cp037'), (437, 'cp437'), (500, 'cp500'), (737, 'cp737'),
    (850, 'cp850'), (852, 'cp852'), (855, 'cp855'), (857, 'cp857'),
    (858, 'cp858'), (862, 'cp862'), (866, 'cp866'), (870, 'charmap:IBM870'),
    (1250, 'cp1250'), (1251, 'cp1251'), (1252, 'cp1252'), (1254, 'cp1254'),
    (1255, 'cp1255'), (1256, 'cp1256'), (10007, 'mac_cyrillic'),
    (10029, 'mac_latin2'), (20866, 'koi8_r'), (21866, 'koi8_u'),
    (28592, 'iso8859_2'), (28593, 'iso8859_3'), (28595, 'iso8859_5'),
    (28596, 'iso8859_6'), (28597, 'iso8859_7'), (28598, 'iso8859_8'),
    (28599, 'iso8859_9'), (28605, 'iso8859_15'),
]
EXPECTED_TABLES = 31  # the 30 above and the default (identity) table


def consecutive(first_unit, byte_values):
    return {b: first_unit + i for i, b in enumerate(byte_values)}


def same(units, byte_values):
    return {b: units for b in byte_values}


def span(lo, hi):
    return list(range(lo, hi + 1))


# (code page, {byte: unit}, bytes the source must leave undefined, why)
DEVIATIONS = [
    (437, {**dict(zip(span(0x01, 0x1F), [
        0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
        0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6,
        0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2,
        0x25BC])), 0x7F: 0x2302},
     [], 'the control bytes show as the display symbols of the PC character set'),
    (857, consecutive(0xF8BB, [0xD5, 0xE7, 0xF2]),
     [0xD5, 0xE7, 0xF2], 'undefined bytes decode to private-use units'),
    (1250, same(0x3F, [0x81, 0x83, 0x88, 0x90, 0x98]),
     [0x81, 0x83, 0x88, 0x90, 0x98], 'undefined bytes decode as "?"'),
    (1251, same(0x3F, [0x98]), [0x98], 'the undefined byte decodes as "?"'),
    (1252, {b: b for b in [0x81, 0x8D, 0x8F, 0x90, 0x9D]},
     [0x81, 0x8D, 0x8F, 0x90, 0x9D], 'undefined bytes decode to the C1 control of the same value'),
    (1254, {b: b for b in [0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E]},
     [0x81, 0x8D, 0x8E, 0x8F, 0x90, 0x9D, 0x9E], 'undefined bytes decode to the C1 control of the same value'),
    (1255, same(0x3F, [0x81, 0x8A] + span(0x8C, 0x90) + [0x9A] + span(0x9C, 0x9F) + [0xCA] + span(0xD9, 0xDF) + [0xFB, 0xFC, 0xFF]),
     [0x81, 0x8A] + span(0x8C, 0x90) + [0x9A] + span(0x9C, 0x9F) + [0xCA] + span(0xD9, 0xDF) + [0xFB, 0xFC, 0xFF],
     'undefined bytes decode as "?"'),
    (1256, {0xFF: 0x00FF}, [], 'the last byte keeps the Latin-1 letter of the older table'),
    (10007, {0xA2: 0x00A2, 0xB6: 0x2202, 0xFF: 0x00A4}, [],
     'the older Macintosh Cyrillic table, before the Ukrainian letters and the euro'),
    (21866, {0xAE: 0x045E, 0xBE: 0x040E}, [],
     'the Belarusian short u of the Windows table in place of two box-drawing pieces'),
    (28593, consecutive(0xF7F5, [0xA5, 0xAE, 0xBE, 0xC3, 0xD0, 0xE3, 0xF0]),
     [0xA5, 0xAE, 0xBE, 0xC3, 0xD0, 0xE3, 0xF0], 'undefined bytes decode to private-use units'),
    (28596, consecutive(0xF7C8, span(0xA1, 0xA3) + span(0xA5, 0xAB) + span(0xAE, 0xBA) + span(0xBC, 0xBE) + [0xC0] + span(0xDB, 0xDF) + span(0xF3, 0xFF)),
     span(0xA1, 0xA3) + span(0xA5, 0xAB) + span(0xAE, 0xBA) + span(0xBC, 0xBE) + [0xC0] + span(0xDB, 0xDF) + span(0xF3, 0xFF),
     'undefined bytes decode to private-use units'),
    # 0xA4, 0xA5 and 0xAA were added to ISO 8859-7 in 2003; the table keeps
    # the 1987 edition, where they were undefined.
    (28597, {0xA1: 0x02BD, 0xA2: 0x02BC, **consecutive(0xF7C2, [0xA4, 0xA5, 0xAA, 0xAE, 0xD2, 0xFF])},
     [0xAE, 0xD2, 0xFF], 'the 1987 edition: modifier letters for the quotes, private-use units for undefined bytes'),
    # 0xFD and 0xFE (the direction marks) were added to ISO 8859-8 in 1999;
    # the table keeps the earlier edition, where they were undefined.
    (28598, {0xAF: 0x203E, **consecutive(0xF79C, [0xA1] + span(0xBF, 0xDE) + span(0xFB, 0xFF))},
     [0xA1] + span(0xBF, 0xDE) + [0xFB, 0xFC, 0xFF],
     'the earlier edition: overline at 0xAF, private-use units for undefined bytes'),
]


def source_table(source):
    """256 entries of the source mapping, None where it defines nothing."""
    if source.startswith('charmap:'):
        cmap = genlib.load_charmap(source.split(':', 1)[1])
        return [cmap.get(bytes([b])) for b in range(256)]
    table = []
    for b in range(256):
        try:
            s = bytes([b]).decode(source)
        except UnicodeDecodeError:
            s = ''
        table.append(ord(s) if len(s) == 1 else None)
    return table


def build():
    deviations = {cp: (units, undefined, why) for cp, units, undefined, why in DEVIATIONS}
    tables = []
    for cp, source in SOURCES:
        table = source_table(source)
        if cp in deviations:
            units, undefined, why = deviations[cp]
            for b in undefined:
                if table[b] is not None:
                    sys.exit(f'{cp}: byte 0x{b:02X} is defined in {source}')
            for b, u in units.items():
                table[b] = u
        missing = [b for b in range(256) if table[b] is None]
        if missing:
            sys.exit(f'{cp}: bytes left undefined: {missing}')
        if any(u > 0xFFFF for u in table):
            sys.exit(f'{cp}: a byte maps beyond the Basic Multilingual Plane')
        tables.append((cp, source, table))
    return tables


def render(tables):
    deviations = {cp: why for cp, _, _, why in DEVIATIONS}
    out = ['// Generated by tools/gen/singlebyte.py from Python\'s codecs and glibc\'s',
           '// charmaps; do not edit. Entry i is the UTF-16 unit of byte i.',
           '',
           '// ISO 8859-1: byte i is U+00i. Also the table of code page 0 and of',
           '// every number without a table of its own.',
           'static const u16 kSingleByteDefault[256] = {']
    out += genlib.hex_rows(list(range(256)))
    out.append('};')
    for cp, source, table in tables:
        out.append('')
        note = f'// Code page {cp}, from {source.replace("charmap:", "glibc charmap ")}'
        if cp in deviations:
            note += f'; {deviations[cp]}'
        out.append(note + '.')
        out.append(f'static const u16 kSingleByte{cp}[256] = {{')
        out += genlib.hex_rows(table)
        out.append('};')
    out += ['',
            'struct sSingleByteTableEntry {',
            '    i32 codePage;',
            '    const u16* table;',
            '};',
            '',
            f'static const int kSingleByteTableCount = {len(tables)};',
            'static const sSingleByteTableEntry kSingleByteTables[] = {']
    for cp, _, _ in tables:
        out.append(f'    {{{cp}, kSingleByte{cp}}},')
    out.append('};')
    return '\n'.join(out) + '\n'


def main():
    tables = build()
    print(f'single-byte tables: {len(tables) + 1} ({len(tables)} code pages and the default), '
          f'{sum(len(d[1]) for d in DEVIATIONS)} bytes changed from the sources', file=sys.stderr)
    if len(tables) + 1 != EXPECTED_TABLES:
        sys.exit(f'expected {EXPECTED_TABLES} tables')
    genlib.emit(genlib.output_path('src/base/text/singlebyte_tables.inc'), render(tables))


if __name__ == '__main__':
    main()
