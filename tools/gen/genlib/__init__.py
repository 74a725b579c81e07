"""Helpers shared by the table generators in tools/gen: reading glibc
charmaps and Unicode data, and writing an output or checking it."""
import gzip
import re
import sys

CHARMAPS = '/usr/share/i18n/charmaps'
UCD = '/usr/share/unicode'

_LINE = re.compile(r'^(?:%IRREVERSIBLE%)?<U([0-9A-Fa-f]+)>\s+((?:/x[0-9a-fA-F]{2})+)')


def load_charmap(name):
    """{bytes: code point} of a glibc charmap; irreversible entries are
    kept too (they decode all the same)."""
    out = {}
    inside = False
    with gzip.open(f'{CHARMAPS}/{name}.gz', 'rt', encoding='latin-1') as f:
        for line in f:
            if line.startswith('CHARMAP'):
                inside = True
                continue
            if line.startswith('END CHARMAP'):
                break
            if not inside:
                continue
            m = _LINE.match(line)
            if not m:
                if line.startswith('<U') and '..' in line.split()[0]:
                    sys.exit(f'{name}: ranges are not handled: {line.strip()}')
                continue
            seq = bytes(int(x, 16) for x in m.group(2).split('/x')[1:])
            out.setdefault(seq, int(m.group(1), 16))
    return out


def load_ages():
    """{code point: (major, minor)} of the version that added it."""
    ages = {}
    for line in open(f'{UCD}/DerivedAge.txt', encoding='utf-8'):
        line = line.split('#')[0].strip()
        if not line:
            continue
        rng, age = [x.strip() for x in line.split(';')]
        lo, _, hi = rng.partition('..')
        lo = int(lo, 16)
        hi = int(hi, 16) if hi else lo
        v = tuple(int(x) for x in age.split('.'))
        for c in range(lo, hi + 1):
            ages[c] = v
    return ages


def hex_rows(values, per_line=16, width=4, indent='    '):
    """The values as C hexadecimal literals, per_line to a line."""
    lines = []
    for i in range(0, len(values), per_line):
        chunk = values[i:i + per_line]
        lines.append(indent + ', '.join(f'0x{v:0{width}X}' for v in chunk) + ',')
    return lines


def emit(path, text):
    """Writes path, or with --check on the command line exits non-zero when
    the committed file differs from text."""
    if '--check' in sys.argv[1:]:
        try:
            old = open(path, encoding='utf-8').read()
        except FileNotFoundError:
            sys.exit(f'{path} is missing')
        if old != text:
            sys.exit(f'{path} differs from what the generator makes')
        return
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def output_path(default):
    args = [a for a in sys.argv[1:] if a != '--check']
    return args[0] if args else default
