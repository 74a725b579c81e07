#!/usr/bin/python3
"""Writes src/app/wizardart.inc: the installer wizard's picture (PNG bytes,
RGB) and its step icons (16 x 14 pixels 0xAARRGGBB each, bottom row first)
from resources/wizard/wizard.txt.

  wizardart.py [--check] [OUTPUT]
"""
import struct
import sys
import zlib

SOURCE = 'resources/wizard/wizard.txt'
OUTPUT = 'src/app/wizardart.inc'
ICON_W, ICON_H = 16, 14


def colour(text):
    v = text.lstrip('#')
    if len(v) != 6:
        raise SystemExit(f'bad colour {text}')
    return int(v[0:2], 16), int(v[2:4], 16), int(v[4:6], 16)


def load(path):
    size, shapes, icons, digits = None, [], [], {}
    for line in open(path, encoding='utf-8'):
        s = line.strip()
        if not s or s.startswith('#'):
            continue
        w = s.split()
        if w[0] == 'picture':
            size = (int(w[1]), int(w[2]))
        elif w[0] == 'rect':
            shapes.append(('rect', [int(x) for x in w[1:5]], colour(w[5])))
        elif w[0] == 'vgradient':
            shapes.append(('vgradient', [int(x) for x in w[1:5]], (colour(w[5]), colour(w[6]))))
        elif w[0] == 'polygon':
            pts = [int(x) for x in w[1:-1]]
            shapes.append(('polygon', list(zip(pts[0::2], pts[1::2])), colour(w[-1])))
        elif w[0] == 'icon':
            icons.append((int(w[1]), w[2], colour(w[3]), int(w[4]) if len(w) > 4 else None))
        elif w[0] == 'digit':
            digits[int(w[1])] = w[2:7]
        else:
            raise SystemExit(f'{path}: bad line: {s}')
    if not size:
        raise SystemExit(f'{path}: no picture size')
    return size, shapes, icons, digits


def inside(points, x, y):
    hit = False
    n = len(points)
    for i in range(n):
        ax, ay = points[i]
        bx, by = points[(i + 1) % n]
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            hit = not hit
    return hit


def render(size, shapes):
    w, h = size
    px = [[(255, 255, 255)] * w for _ in range(h)]
    for kind, args, col in shapes:
        if kind in ('rect', 'vgradient'):
            x0, y0, x1, y1 = args
            for y in range(max(0, y0), min(h, y1)):
                if kind == 'rect':
                    c = col
                else:
                    t = (y - y0) / max(1, y1 - y0 - 1)
                    c = tuple(int(round(a + (b - a) * t)) for a, b in zip(col[0], col[1]))
                row = px[y]
                for x in range(max(0, x0), min(w, x1)):
                    row[x] = c
        else:
            xs = [p[0] for p in args]
            ys = [p[1] for p in args]
            for y in range(max(0, min(ys)), min(h, max(ys) + 1)):
                for x in range(max(0, min(xs)), min(w, max(xs) + 1)):
                    if inside(args, x + 0.5, y + 0.5):
                        px[y][x] = col
    return px


def png(rows):
    h, w = len(rows), len(rows[0])
    raw = b''.join(b'\0' + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def icon(kind, col, digit, digits):
    """Rows top first of (r, g, b, a): a disc with a digit, a tick or an arrow."""
    rows = [[(0, 0, 0, 0)] * ICON_W for _ in range(ICON_H)]
    cx, cy, r = 7.5, 6.5, 6.5
    for y in range(ICON_H):
        for x in range(ICON_W):
            d = ((x + 0.5 - cx - 0.5) ** 2 + (y + 0.5 - cy - 0.5) ** 2) ** 0.5
            if kind == 'number':
                if r - 1.3 <= d <= r:
                    rows[y][x] = col + (255,)
                elif d < r - 1.3:
                    rows[y][x] = (255, 255, 255, 255)
            elif d <= r:
                rows[y][x] = col + (255,)
    white = (255, 255, 255, 255)
    if kind == 'number':
        for j, bits in enumerate(digits[digit]):
            for i, b in enumerate(bits):
                if b == '1':
                    rows[5 + j - 1][7 + i - 1] = col + (255,)
    elif kind == 'done':
        for x, y in ((4, 7), (5, 8), (6, 9), (7, 8), (8, 7), (9, 6), (10, 5), (11, 4), (5, 7), (6, 8), (7, 7),
                     (8, 6), (9, 5), (10, 4)):
            rows[y][x] = white
    else:
        for y in range(3, 11):
            half = 4 - abs(y - 7)
            for x in range(6, 6 + max(0, half) + 1):
                rows[y][x] = white
    return rows


def c_bytes(name, data):
    lines = [f'const unsigned char {name}[{len(data)}] = {{']
    for i in range(0, len(data), 16):
        lines.append('    ' + ', '.join(f'0x{b:02X}' for b in data[i:i + 16]) + ',')
    lines.append('};')
    return '\n'.join(lines)


def generate():
    size, shapes, icons, digits = load(SOURCE)
    picture = png(render(size, shapes))
    out = ['// Made by tools/gen/wizardart.py from resources/wizard/wizard.txt; do not edit.',
           c_bytes('kWizardPicturePng', picture),
           f'const unsigned kStepIconWidth = {ICON_W};',
           f'const unsigned kStepIconHeight = {ICON_H};',
           f'const int kStepIconIds[{len(icons)}] = {{' + ', '.join(str(i[0]) for i in icons) + '};',
           f'const unsigned kStepIconPixels[{len(icons)}][{ICON_W * ICON_H}] = {{']
    for ident, kind, col, digit in icons:
        rows = icon(kind, col, digit, digits)
        # Stored bottom row first, as the program's picture blocks are.
        values = [(a << 24) | (r << 16) | (g << 8) | b for row in reversed(rows) for (r, g, b, a) in row]
        out.append('    {')
        for i in range(0, len(values), 8):
            out.append('        ' + ', '.join(f'0x{v:08X}u' for v in values[i:i + 8]) + ',')
        out.append('    },')
    out.append('};')
    out.append('')
    return '\n'.join(out)


def main():
    args = sys.argv[1:]
    check = '--check' in args
    args = [a for a in args if a != '--check']
    out = args[0] if args else OUTPUT
    text = generate()
    if check:
        if open(out, encoding='utf-8').read() != text:
            print(f'{out} is not what {SOURCE} makes: run tools/gen/wizardart.py', file=sys.stderr)
            return 1
        return 0
    open(out, 'w', encoding='utf-8').write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
