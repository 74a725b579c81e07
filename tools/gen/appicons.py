#!/usr/bin/python3
"""Writes src/app/appicons.inc: the program's icon from the shapes in
resources/icons/manager.txt, as the 48 x 48 manager icon (PNG bytes) and
the 128 x 128 window icon (32-bit pixels 0xAARRGGBB, stored little-endian
and deflated).

  appicons.py [--check] [OUTPUT]
"""
import struct
import sys
import zlib

SOURCE = 'resources/icons/manager.txt'
OUTPUT = 'src/app/appicons.inc'
SUB = 4  # samples per pixel side


def colour(text):
    v = text.lstrip('#')
    if len(v) not in (6, 8):
        raise SystemExit(f'bad colour {text}')
    r, g, b = int(v[0:2], 16), int(v[2:4], 16), int(v[4:6], 16)
    a = int(v[6:8], 16) if len(v) == 8 else 255
    return r, g, b, a


def load(path):
    out = []
    for line in open(path, encoding='utf-8'):
        s = line.strip()
        if not s or s.startswith('#'):
            continue
        words = s.split()
        kind, args, col = words[0], [float(x) for x in words[1:-1]], colour(words[-1])
        if kind == 'roundrect' and len(args) == 5:
            out.append(('roundrect', args, col))
        elif kind == 'polygon' and len(args) >= 6 and len(args) % 2 == 0:
            out.append(('polygon', list(zip(args[0::2], args[1::2])), col))
        else:
            raise SystemExit(f'{path}: bad shape line: {s}')
    return out


def inside(shape, x, y):
    kind, args, _ = shape
    if kind == 'roundrect':
        x0, y0, x1, y1, r = args
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    # even-odd crossing test
    n, hit = len(args), False
    for i in range(n):
        ax, ay = args[i]
        bx, by = args[(i + 1) % n]
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            hit = not hit
    return hit


def render(shapes, side):
    """Rows top first, each pixel (r, g, b, a) in 0-255."""
    rows = []
    for py in range(side):
        row = []
        for px in range(side):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(SUB):
                for sx in range(SUB):
                    x = (px + (sx + 0.5) / SUB) / side
                    y = (py + (sy + 0.5) / SUB) / side
                    c = [0.0, 0.0, 0.0, 0.0]
                    for sh in shapes:
                        if inside(sh, x, y):
                            r, g, b, a = sh[2]
                            a /= 255.0
                            c = [r * a + c[0] * (1 - a), g * a + c[1] * (1 - a), b * a + c[2] * (1 - a),
                                 a + c[3] * (1 - a)]
                    for i in range(4):
                        acc[i] += c[i]
            n = SUB * SUB
            a = acc[3] / n
            if a <= 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(min(255, int(round(acc[i] / n / a))) for i in range(3)) + (int(round(a * 255)),))
        rows.append(row)
    return rows


def png(rows):
    side = len(rows)
    raw = b''.join(b'\0' + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def c_bytes(name, data):
    lines = [f'const unsigned char {name}[{len(data)}] = {{']
    for i in range(0, len(data), 16):
        lines.append('    ' + ', '.join(f'0x{b:02X}' for b in data[i:i + 16]) + ',')
    lines.append('};')
    return '\n'.join(lines)


def generate():
    shapes = load(SOURCE)
    small = png(render(shapes, 48))
    big = render(shapes, 128)
    pixels = b''.join(struct.pack('<I', (a << 24) | (r << 16) | (g << 8) | b) for row in big for (r, g, b, a) in row)
    return '\n'.join([
        '// Made by tools/gen/appicons.py from resources/icons/manager.txt; do not edit.',
        c_bytes('kManagerIconPng', small),
        f'const unsigned kWindowIconSide = 128;',
        c_bytes('kWindowIconDeflated', zlib.compress(pixels, 9)),
        '',
    ])


def main():
    args = sys.argv[1:]
    check = '--check' in args
    args = [a for a in args if a != '--check']
    out = args[0] if args else OUTPUT
    text = generate()
    if check:
        if open(out, encoding='utf-8').read() != text:
            print(f'{out} is not what {SOURCE} makes: run tools/gen/appicons.py', file=sys.stderr)
            return 1
        return 0
    open(out, 'w', encoding='utf-8').write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main())
