#!/usr/bin/python3
"""Writes src/pictures/raw/cr2tables.inc: the per-model rows of the Canon
CR2 decoder (black and white levels with the colour matrix, and the sensor
margins), from src/pictures/raw/cr2tables.txt. The first row of each kind
stays first: the table builder looks for its key to know that the table is
complete. Keys must be unique within a kind.

  cr2tables.py [--check] [OUTPUT]
"""
import sys

SOURCE = 'src/pictures/raw/cr2tables.txt'
IDENTITY = [1, 0, 0, 0, 1, 0, 0, 0, 1]


def load(path):
    colour, area = [], []
    for number, line in enumerate(open(path, encoding='utf-8'), 1):
        words = line.split('#')[0].split()
        if not words:
            continue
        kind, values = words[0], words[1:]
        if kind == 'colour':
            if len(values) not in (3, 12):
                sys.exit(f'{path}:{number}: a colour row has a key, black, white and 0 or 9 matrix values')
            key, black, white = int(values[0], 0), int(values[1]), int(values[2])
            matrix = [float(v) for v in values[3:]] or IDENTITY
            colour.append((key, black, white, matrix, len(values) == 12))
        elif kind == 'area':
            if len(values) < 5:
                sys.exit(f'{path}:{number}: an area row has four margins and at least one key')
            margins = [int(v) for v in values[:4]]
            for k in values[4:]:
                area.append((int(k, 0), margins))
        else:
            sys.exit(f'{path}:{number}: unknown row kind {kind}')
    for name, rows in (('colour', colour), ('area', area)):
        keys = [r[0] for r in rows]
        if len(set(keys)) != len(keys):
            sys.exit(f'{path}: a {name} key appears twice')
        if any(k < 0 or k > 0xFFFFFFFF for k in keys):
            sys.exit(f'{path}: a {name} key is not 32-bit')
    return colour, area


def number(v):
    text = repr(float(v))
    return text if text != '-0.0' else '0.0'


def render(colour, area):
    out = ['// Made by tools/gen/cr2tables.py from src/pictures/raw/cr2tables.txt; do not edit.', '']
    out.append(f'static const u32 kCR2ColorRowCount = {len(colour)};')
    out.append('static const sCR2ColorRow kCR2ColorRows[] = {')
    for key, black, white, matrix, _ in colour:
        m = ', '.join(number(v) for v in matrix)
        out.append(f'    {{0x{key:X}u, {black}, {white}, {{{m}}}}},')
    out.append('};')
    out.append('')
    out.append(f'static const u32 kCR2AreaRowCount = {len(area)};')
    out.append('static const sCR2AreaRow kCR2AreaRows[] = {')
    for key, (left, right, top, bottom) in area:
        out.append(f'    {{0x{key:X}u, {{{left}, {right}, {top}, {bottom}}}}},')
    out.append('};')
    return '\n'.join(out) + '\n'


def main():
    args = sys.argv[1:]
    check = '--check' in args
    args = [a for a in args if a != '--check']
    path = args[0] if args else 'src/pictures/raw/cr2tables.inc'
    text = render(*load(SOURCE))
    if check:
        if open(path, encoding='utf-8').read() != text:
            sys.exit(f'{path} differs from what the generator makes')
        return
    open(path, 'w', encoding='utf-8').write(text)


if __name__ == '__main__':
    main()
