#!/usr/bin/python3
"""Writes src/pictures/raw/rawciphers.inc, the constants of the two camera
makers' ciphers the raw decoders undo, from tools/gen/rawciphers.txt:
Nikon's colour-balance keystream (two 256-byte tables and the counter's
first value) and the multiplier and addend of Sony's SR2 pad.

The values are facts of the file formats. The table file was taken from
the Perl modules of Debian's libimage-exiftool-perl (Image/ExifTool/
Nikon.pm, the tables and counter of its Decrypt; Image/ExifTool/Sony.pm,
the 16-bit halves of the multiplier and the addend of its Decrypt);
--from-exiftool writes it again from there. --check compares the .inc
with what the table file makes and, where those modules are installed,
the table file with them.

  rawciphers.py [--check | --from-exiftool] [OUTPUT]
"""
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(TOP, 'tools', 'gen', 'rawciphers.txt')
MODULES = '/usr/share/perl5/Image/ExifTool'
TABLES = ('nikon-serial', 'nikon-count')
SCALARS = ('nikon-counter-start', 'sony-sr2-multiplier', 'sony-sr2-addend')
HEADER = """\
# Constants of the ciphers camera makers apply to parts of their raw files.
#
# nikon-serial: 256 bytes; the entry at the serial number's low byte is the
#   keystream's step factor.
# nikon-count: 256 bytes; the entry at the exclusive or of the shutter
#   count's four bytes is the keystream's first value.
# nikon-counter-start: the first value of the keystream's byte counter.
# sony-sr2-multiplier, sony-sr2-addend: the 32-bit step of the SR2 pad's
#   key (key = key * multiplier + addend).
#
# Taken from Debian's libimage-exiftool-perl (tools/gen/rawciphers.py
# --from-exiftool writes this file again from it).
"""


def load(path=DATA):
    values, table, lines = {}, None, []
    for no, line in enumerate(open(path, encoding='utf-8'), 1):
        words = line.split('#')[0].split()
        if not words:
            continue
        if words[0] in SCALARS:
            if len(words) != 2:
                sys.exit(f'{path}:{no}: {words[0]} takes one value')
            values[words[0]] = int(words[1], 0)
            table = None
        elif words[0] in TABLES:
            if len(words) != 1:
                sys.exit(f'{path}:{no}: the bytes of {words[0]} follow on lines of their own')
            table = values.setdefault(words[0], [])
        elif table is not None:
            try:
                table += [int(w, 16) for w in words]
            except ValueError:
                sys.exit(f'{path}:{no}: not a hexadecimal byte')
        else:
            sys.exit(f'{path}:{no}: unknown entry {words[0]!r}')
    for name in TABLES:
        t = values.get(name)
        if t is None or len(t) != 256 or any(not 0 <= v < 256 for v in t):
            sys.exit(f'{path}: {name} needs 256 byte values')
    for name in SCALARS:
        if name not in values:
            sys.exit(f'{path}: {name} is missing')
    if not 0 <= values['nikon-counter-start'] < 256:
        sys.exit(f'{path}: nikon-counter-start is a byte')
    for name in ('sony-sr2-multiplier', 'sony-sr2-addend'):
        if not 0 <= values[name] < 1 << 32:
            sys.exit(f'{path}: {name} is a 32-bit value')
    return values


def from_modules():
    """The values as the Perl modules hold them, or None without them."""
    nikon, sony = os.path.join(MODULES, 'Nikon.pm'), os.path.join(MODULES, 'Sony.pm')
    if not (os.path.exists(nikon) and os.path.exists(sony)):
        return None
    text = open(nikon, encoding='latin-1').read()
    m = re.search(r'my @xlat = \(\s*\[(.*?)\]\s*,\s*\[(.*?)\]\s*\);', text, re.S)
    start = re.search(r'\$ck0 = (0x[0-9a-fA-F]+|\d+);', text)
    if not m or not start:
        sys.exit(f'{nikon}: the keystream tables or the counter are not where they were')
    values = {name: [int(v, 16) for v in re.findall(r'0x([0-9a-fA-F]{2})\b', group)]
              for name, group in zip(TABLES, m.groups())}
    values['nikon-counter-start'] = int(start.group(1), 0)
    text = open(sony, encoding='latin-1').read()
    lo = re.search(r'my \$lo = \(\$key & 0xffff\) \* (0x[0-9a-fA-F]+) \+ (\d+);', text)
    hi = re.search(r'my \$hi = \(\$key >> 16\) \* (0x[0-9a-fA-F]+) \+ \(\$key & 0xffff\) \* (0x[0-9a-fA-F]+)',
                   text)
    if not lo or not hi or int(lo.group(1), 16) != int(hi.group(1), 16):
        sys.exit(f'{sony}: the SR2 pad step is not where it was')
    values['sony-sr2-multiplier'] = int(hi.group(2), 16) << 16 | int(lo.group(1), 16)
    values['sony-sr2-addend'] = int(lo.group(2))
    return values


def table_file(values):
    out = [HEADER]
    for name in SCALARS:
        out.append(f'{name} 0x{values[name]:02X}' if name != 'sony-sr2-multiplier'
                   else f'{name} 0x{values[name]:08X}')
    for name in TABLES:
        out.append('')
        out.append(name)
        t = values[name]
        out += [' '.join('%02x' % v for v in t[r:r + 16]) for r in range(0, 256, 16)]
    return '\n'.join(out) + '\n'


def render(values):
    out = ['// Made by tools/gen/rawciphers.py from tools/gen/rawciphers.txt; do not edit.', '',
           f'static const u8 kNikonBalanceCounterStart = 0x{values["nikon-counter-start"]:02X};',
           f'static const u32 kArwSr2Multiplier = 0x{values["sony-sr2-multiplier"]:08X}u;',
           f'static const u32 kArwSr2Addend = {values["sony-sr2-addend"]}u;', '']
    for name, c in (('nikon-serial', 'kNikonBalanceSerialTable'), ('nikon-count', 'kNikonBalanceCountTable')):
        out.append(f'static const u8 {c}[256] = {{')
        t = values[name]
        out += ['    ' + ', '.join('0x%02X' % v for v in t[r:r + 16]) + ',' for r in range(0, 256, 16)]
        out.append('};')
    return '\n'.join(out) + '\n'


def main():
    args = sys.argv[1:]
    check = '--check' in args
    rewrite = '--from-exiftool' in args
    args = [a for a in args if a not in ('--check', '--from-exiftool')]
    if rewrite:
        values = from_modules()
        if values is None:
            sys.exit(f'{MODULES} is not installed (libimage-exiftool-perl)')
        open(DATA, 'w', encoding='utf-8').write(table_file(values))
    values = load()
    path = args[0] if args else os.path.join(TOP, 'src', 'pictures', 'raw', 'rawciphers.inc')
    text = render(values)
    if check:
        if open(path, encoding='utf-8').read() != text:
            sys.exit(f'{path} differs from what the generator makes')
        published = from_modules()
        if published is not None:
            for name in TABLES + SCALARS:
                if published[name] != values[name]:
                    sys.exit(f'{DATA}: {name} differs from what {MODULES} holds')
        return
    open(path, 'w', encoding='utf-8').write(text)


if __name__ == '__main__':
    main()
