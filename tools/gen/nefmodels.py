#!/usr/bin/python3
"""Writes src/pictures/raw/nefmodels.inc, the camera table of the Nikon
decoder, from tools/gen/nefmodels.txt: one entry per camera with its
levels, margins, filter, white balance, resampling and unpacking, and the
list of Model names, each naming its entry (a name with same= names the
entry of an earlier one).

  nefmodels.py [--check] [OUTPUT]
"""
import os
import shlex
import sys

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(TOP, 'tools', 'gen', 'nefmodels.txt')
KEYS = {'black', 'white', 'margins', 'wb', 'aspect', 'cfa', 'demosaic', 'unpack', 'same'}
UNPACK = {'bits': 'kNikonUnpackBits', 'raw16': 'kNikonUnpackRaw16', 'fields': 'kNikonUnpackFields'}


def numbers(text, count, kind):
    parts = text.split(',')
    if len(parts) != count:
        sys.exit(f'{DATA}: {text!r} is not {count} values')
    return [kind(p) for p in parts]


def load():
    names, entries = [], []
    for no, line in enumerate(open(DATA, encoding='utf-8'), 1):
        if not line.strip() or line.startswith('#'):
            continue
        words = shlex.split(line)
        name, settings = words[0], {}
        for w in words[1:]:
            key, _, value = w.partition('=')
            if key not in KEYS or not value:
                sys.exit(f'{DATA}:{no}: unknown setting {w!r}')
            settings[key] = value
        if name in (n for n, _ in names):
            sys.exit(f'{DATA}:{no}: {name!r} is listed twice')
        if 'same' in settings:
            if len(settings) != 1:
                sys.exit(f'{DATA}:{no}: same= stands alone')
            index = [i for n, i in names if n == settings['same']]
            if not index:
                sys.exit(f'{DATA}:{no}: {settings["same"]!r} is not listed before')
            names.append((name, index[0]))
            continue
        black = int(settings.get('black', 0))
        white = int(settings.get('white', 0))
        if not (0 <= black < 65536 and 0 <= white < 65536):
            sys.exit(f'{DATA}:{no}: a level outside 16 bits')
        margins = numbers(settings['margins'], 4, int) if 'margins' in settings else None
        wb = numbers(settings['wb'], 4, float) if 'wb' in settings else None
        aspect = numbers(settings['aspect'], 2, float) if 'aspect' in settings else None
        cfa = numbers(settings['cfa'], 4, int) if 'cfa' in settings else None
        if cfa and any(c < 0 or c > 3 for c in cfa):
            sys.exit(f'{DATA}:{no}: a filter colour above 3')
        if settings.get('demosaic', 'matrix') != 'matrix' or settings.get('unpack', 'bits') not in UNPACK:
            sys.exit(f'{DATA}:{no}: unknown demosaic or unpack value')
        entries.append(dict(black=black, white=white, margins=margins, wb=wb, aspect=aspect, cfa=cfa,
                            matrix='demosaic' in settings, unpack=UNPACK[settings.get('unpack', 'bits')]))
        names.append((name, len(entries) - 1))
    return names, entries


def c_string(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def render():
    names, entries = load()
    out = ['// Made by tools/gen/nefmodels.py from tools/gen/nefmodels.txt; do not edit.', '',
           f'static const i32 kNikonModelEntryCount = {len(entries)};',
           f'static const i32 kNikonModelNameCount = {len(names)};', '',
           'static const sNikonModel kNikonModelEntries[] = {']
    for e in entries:
        m = e['margins'] or [0, 0, 0, 0]
        wb = e['wb'] or [0, 0, 0, 0]
        aspect = e['aspect'] or [1.0, 1.0]
        cfa = e['cfa'] or [0, 0, 0, 0]
        out.append('    {%d, %d, {%du, %du, %du, %du}, %d, %d, {%s}, %d, {%s}, %d, {%s}, %d, %s},' % (
            e['black'], e['white'], m[0], m[1], m[2], m[3], 1 if e['margins'] else 0,
            1 if e['wb'] else 0, ', '.join(repr(float(v)) for v in wb),
            1 if e['aspect'] else 0, ', '.join(repr(float(v)) for v in aspect),
            1 if e['cfa'] else 0, ', '.join(str(v) for v in cfa),
            1 if e['matrix'] else 0, e['unpack']))
    out.append('};')
    out.append('')
    out.append('static const sNikonModelName kNikonModelNames[] = {')
    for name, index in names:
        out.append(f'    {{{c_string(name)}, {index}}},')
    out.append('};')
    return '\n'.join(out) + '\n'


def main():
    args = sys.argv[1:]
    check = '--check' in args
    args = [a for a in args if a != '--check']
    path = args[0] if args else os.path.join(TOP, 'src', 'pictures', 'raw', 'nefmodels.inc')
    text = render()
    if check:
        if open(path, encoding='utf-8').read() != text:
            sys.exit(f'{path} differs from what the generator makes')
        return
    open(path, 'w', encoding='utf-8').write(text)


if __name__ == '__main__':
    main()
