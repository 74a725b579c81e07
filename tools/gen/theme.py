#!/usr/bin/python3
"""Writes resources/theme/builtin_theme.inc: the toolkit's built-in look, its
25 metric rows, 76 colours (0x00BBGGRR) and 160 images.

The images are drawn here as small pixel art: shapes are sampled 4 x 4 times
a pixel for smooth edges and laid over each other with alpha. Each image is
written as 0xAARRGGBB pixels, bottom row first, as the theme's loader
expects its stored blocks.

  theme.py [--check] [OUTPUT]
"""
import math
import sys

OUT = 'resources/theme/builtin_theme.inc'

# {value, minimum, maximum} per metric row.
METRICS = [
    (30, 16, 100), (5, 0, 20), (40, 16, 80), (5, 0, 10), (5, 0, 10), (22, 0, 10),
    (44, 0, 50), (24, 0, 40), (16, 0, 20), (10, 0, 20),
    (7, 0, 10), (5, 0, 10), (3, 0, 10), (24, 24, 40), (7, 0, 10), (14, 10, 16),
    (3, 1, 5), (12, 12, 24), (20, 12, 24),
    (14, 10, 20), (20, 10, 40), (48, 32, 100), (12, 12, 30), (18, 18, 24), (18, 18, 24),
]

COLOURS = (
    [0x00F3E5DF] * 4 +
    [0x00404040, 0x00808080, 0x00606060, 0x00FF4040, 0x00A0A0A0, 0x00FFFFFF, 0x00FFFFFF,
     0x00F0FFFF, 0x00C0C0C0, 0x00404040, 0x00FFFFFF, 0x00FCF6F0, 0x00FF9933,
     0x00FF9933, 0x00F1EBE5, 0x00F1EBE5, 0x00FFFFFF, 0x00F1D5C6, 0x00F1D5C6,
     0x00DCB6A9, 0x00FCF3E1, 0x00CA9685, 0x00E4CDC3,
     0x00FCF7F5, 0x00FFFCFA, 0x00FFFFFF, 0x00F0F0F0, 0x00F0F0FF, 0x00F1D5C6, 0x00DCB6A9,
     0x00CA9685, 0x00FFFFFF, 0x00FFFFFF,
     0x00FBF7F6, 0x00F4E4DB, 0x00F3E5DF, 0x00404040, 0x00404040,
     0x00F3E5DF, 0x00D6ADA0, 0x00A0A0A0, 0x00E0E0E0,
     0x00B0B0B0, 0x00C0C0C0, 0x00FCF7F5, 0x00404040, 0x00404040, 0x00FFFFFF,
     0x00FFFFFF] + [0x00EFD8CE] * 6 + [0x00E8DBD6] * 2 +
    [0x00908280,
     0x00EBEBEB, 0x00DFC4A7, 0x009B6D18, 0x00F7F3EF, 0x00404040, 0x00000040, 0x009B8971,
     0x00E6DED8, 0x008A3E1A, 0x00C0C0C0, 0x00000000, 0x009A6F24, 0x00FFFFFF, 0x00F8F8F8]
)

# Image sizes by index.
SIZES = (
    [(5, 30), (1, 30), (5, 30), (5, 1), (5, 1), (8, 40), (1, 40), (8, 40)] +
    [(8, 8)] * 2 + [(3, 24)] * 2 + [(1, 18)] * 2 + [(1, 3)] + [(11, 17)] * 2 + [(12, 14)] * 6 +
    [(1, 20)] * 5 + [(7, 7)] * 2 + [(10, 10)] * 6 + [(11, 11)] * 6 + [(18, 18)] * 24 +
    [(8, 9)] * 6 + [(5, 10)] + [(27, 27)] * 4 +
    [(20, 16), (20, 16), (14, 14)] + [(20, 16)] * 6 + [(14, 14)] +
    [(4, 14)] + [(1, 14)] * 6 + [(2, 14)] * 6 + [(10, 14)] * 6 + [(1, 14)] * 4 + [(6, 14)] * 6 +
    [(14, 4)] + [(14, 1)] * 6 + [(14, 2)] * 6 + [(14, 10)] * 6 + [(14, 1)] * 4 + [(14, 6)] * 6 +
    [(6, 6)] * 2 + [(10, 10)] * 4 + [(14, 14)] * 6 + [(16, 16)] * 3
)

# ---- drawing ---------------------------------------------------------------

def rgb(r, g, b, a=255):
    return (a, r, g, b)


def from_bgr(c, a=255):
    return (a, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF)


def mix(c1, c2, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(c1, c2))


CLEAR = (0, 0, 0, 0)
WHITE = rgb(255, 255, 255)
FACE = from_bgr(0x00F3E5DF)        # form background
EDGE = rgb(0x8F, 0x9C, 0xB8)       # frame line
TEXT = rgb(0x40, 0x40, 0x40)
GREY = rgb(0x80, 0x80, 0x80)
LIGHT = rgb(0xC0, 0xC0, 0xC0)
ACCENT = from_bgr(0x00FF9933)      # selection blue
SELECT = from_bgr(0x00F1D5C6)
DARKBLUE = rgb(0x1A, 0x3E, 0x8A)
FOLDER = rgb(0xF2, 0xC1, 0x4E)
FOLDER_DARK = rgb(0xC8, 0x93, 0x2A)
PAPER = rgb(0xFF, 0xFF, 0xFF)
GREEN = rgb(0x3C, 0x9A, 0x3C)
RED = rgb(0xD2, 0x3C, 0x32)
AMBER = rgb(0xF0, 0xB4, 0x1E)


class Img:
    def __init__(self, w, h, fill=CLEAR):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def over(self, x, y, c, cover=1.0):
        if not (0 <= x < self.w and 0 <= y < self.h) or cover <= 0:
            return
        a = c[0] / 255.0 * cover
        if a <= 0:
            return
        d = self.px[y][x]
        da = d[0] / 255.0
        oa = a + da * (1 - a)
        if oa <= 0:
            self.px[y][x] = CLEAR
            return
        ch = [(c[i] * a + d[i] * da * (1 - a)) / oa for i in (1, 2, 3)]
        self.px[y][x] = (int(round(oa * 255)),) + tuple(int(round(v)) for v in ch)

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        """Fills the pixels x0..x1-1, y0..y1-1."""
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.over(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1):
            self.over(x, y0, c)
            self.over(x, y1 - 1, c)
        for y in range(y0 + 1, y1 - 1):
            self.over(x0, y, c)
            self.over(x1 - 1, y, c)

    def vgrad(self, x0, y0, x1, y1, top, bottom):
        n = max(1, y1 - y0 - 1)
        for y in range(y0, y1):
            c = mix(top, bottom, (y - y0) / n)
            for x in range(x0, x1):
                self.over(x, y, c)

    def hgrad(self, x0, y0, x1, y1, left, right):
        n = max(1, x1 - x0 - 1)
        for x in range(x0, x1):
            c = mix(left, right, (x - x0) / n)
            for y in range(y0, y1):
                self.over(x, y, c)

    def shape(self, inside, c):
        """Covers each pixel by the share of its 4 x 4 samples inside."""
        for y in range(self.h):
            for x in range(self.w):
                n = 0
                for sy in range(4):
                    for sx in range(4):
                        if inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4):
                            n += 1
                if n:
                    self.over(x, y, c, n / 16.0)

    def disc(self, cx, cy, r, c):
        self.shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, c)

    def ring(self, cx, cy, r, width, c):
        self.shape(lambda x, y: (r - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r, c)

    def poly(self, pts, c):
        self.shape(lambda x, y: in_poly(pts, x, y), c)

    def line(self, x0, y0, x1, y1, width, c):
        self.shape(lambda x, y: seg_dist(x, y, x0, y0, x1, y1) <= width / 2.0, c)

    def transposed(self):
        t = Img(self.h, self.w)
        for y in range(self.h):
            for x in range(self.w):
                t.px[x][y] = self.px[y][x]
        return t

    def words(self):
        out = []
        for row in reversed(self.px):   # bottom row first
            for a, r, g, b in row:
                out.append((a << 24) | (r << 16) | (g << 8) | b)
        return out


def in_poly(pts, x, y):
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def seg_dist(px, py, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    l2 = dx * dx + dy * dy
    t = 0.0 if l2 == 0 else max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / l2))
    return math.hypot(px - (x0 + t * dx), py - (y0 + t * dy))


def triangle(img, direction, cx, cy, size, c):
    """A solid arrow head pointing up, down, left or right."""
    s = size / 2.0
    pts = {
        'up': [(cx - s, cy + s / 2), (cx + s, cy + s / 2), (cx, cy - s / 2)],
        'down': [(cx - s, cy - s / 2), (cx + s, cy - s / 2), (cx, cy + s / 2)],
        'left': [(cx + s / 2, cy - s), (cx + s / 2, cy + s), (cx - s / 2, cy)],
        'right': [(cx - s / 2, cy - s), (cx - s / 2, cy + s), (cx + s / 2, cy)],
    }[direction]
    img.poly(pts, c)


# ---- the pictures ----------------------------------------------------------

def frame_piece(w, h, kind):
    """Form frame: caption band (top), sides, bottom band."""
    img = Img(w, h)
    top_c, bottom_c = from_bgr(0x00F7EEEA), from_bgr(0x00EBD9D0)
    img.vgrad(0, 0, w, h, top_c, bottom_c) if h > 1 else img.rect(0, 0, w, h, FACE)
    if kind in ('tl', 'bl', 'l'):
        img.rect(0, 0, 1, h, EDGE)
        img.rect(1, 0, 2, h, rgb(0xFF, 0xFF, 0xFF, 0x90))
    if kind in ('tr', 'br', 'r'):
        img.rect(w - 1, 0, w, h, EDGE)
    if kind in ('tl', 't', 'tr'):
        img.rect(0, 0, w, 1, EDGE)
        img.rect(0, 1, w, 2, rgb(0xFF, 0xFF, 0xFF, 0xA0))
        img.rect(0, h - 1, w, h, rgb(0xB8, 0xC4, 0xDA))
    if kind in ('bl', 'b', 'br'):
        img.rect(0, 0, w, 1, rgb(0xB8, 0xC4, 0xDA))
        img.rect(0, h - 1, w, h, EDGE)
    if kind == 'tl':
        img.set(0, 0, CLEAR)
        img.set(1, 0, mix(EDGE, CLEAR, 0.5))
    if kind == 'tr':
        img.set(w - 1, 0, CLEAR)
        img.set(w - 2, 0, mix(EDGE, CLEAR, 0.5))
    return img


def check_box(state):
    """10 x 10: 0 empty, 1 checked; + 2 hot; + 4 disabled."""
    checked = state & 1
    hot = state & 2
    disabled = state & 4
    img = Img(10, 10)
    border = LIGHT if disabled else (ACCENT if hot else GREY)
    img.vgrad(1, 1, 9, 9, WHITE, rgb(0xE8, 0xEC, 0xF4) if not disabled else rgb(0xF0, 0xF0, 0xF0))
    img.frame(0, 0, 10, 10, border)
    if checked:
        ink = LIGHT if disabled else DARKBLUE
        img.line(2.3, 5.2, 4.2, 7.2, 1.6, ink)
        img.line(4.2, 7.2, 7.8, 2.6, 1.6, ink)
    return img


def radio(state):
    """11 x 11 round buttons in the same six states."""
    checked = state & 1
    hot = state & 2
    disabled = state & 4
    img = Img(11, 11)
    img.disc(5.5, 5.5, 5.2, LIGHT if disabled else (ACCENT if hot else GREY))
    img.disc(5.5, 5.5, 4.2, WHITE)
    if checked:
        img.disc(5.5, 5.5, 2.2, LIGHT if disabled else DARKBLUE)
    return img


def folder(img, x, y, open_=False):
    img.poly([(x + 1, y + 3), (x + 6, y + 3), (x + 7.5, y + 4.5), (x + 15, y + 4.5),
              (x + 15, y + 13), (x + 1, y + 13)], FOLDER_DARK)
    if open_:
        img.poly([(x + 3, y + 7), (x + 17, y + 7), (x + 15, y + 13), (x + 1, y + 13)], FOLDER)
    else:
        img.rect(x + 1, y + 6, x + 15, y + 13, FOLDER)
        img.rect(x + 1, y + 6, x + 15, y + 7, rgb(0xFA, 0xDC, 0x8C))


def page(img, x, y, lines=True):
    img.poly([(x + 3, y + 1), (x + 10.5, y + 1), (x + 14, y + 4.5), (x + 14, y + 16),
              (x + 3, y + 16)], GREY)
    img.poly([(x + 4, y + 2), (x + 10, y + 2), (x + 13, y + 5), (x + 13, y + 15),
              (x + 4, y + 15)], PAPER)
    img.poly([(x + 10, y + 1.5), (x + 13.5, y + 5), (x + 10, y + 5)], LIGHT)
    if lines:
        for ly in (7, 9, 11, 13):
            img.rect(x + 5, y + ly, x + 12, y + ly + 1, rgb(0xA8, 0xB4, 0xCC))


def icon18(n):
    img = Img(18, 18)
    if n == 0:      # home
        img.poly([(9, 2), (16.5, 9), (14.5, 9), (14.5, 16), (3.5, 16), (3.5, 9), (1.5, 9)], rgb(0x9C, 0x4A, 0x2E))
        img.rect(5, 9, 13, 15, rgb(0xF4, 0xE8, 0xD0))
        img.rect(8, 11, 11, 15, rgb(0x7A, 0x52, 0x30))
    elif n == 1:    # places: a computer
        img.rect(2, 3, 16, 12, GREY)
        img.vgrad(3, 4, 15, 11, rgb(0x6E, 0xA8, 0xE8), rgb(0x2A, 0x5C, 0xB0))
        img.rect(7, 12, 11, 14, GREY)
        img.rect(4, 14, 14, 16, TEXT)
    elif n == 2:    # new folder
        folder(img, 0, 1)
        img.disc(13.5, 5, 3.6, rgb(0xFF, 0xFF, 0xFF, 0xE0))
        img.line(13.5, 2.6, 13.5, 7.4, 1.4, GREEN)
        img.line(11.1, 5, 15.9, 5, 1.4, GREEN)
    elif n == 3:    # folder
        folder(img, 1, 1)
    elif n == 4:    # open folder
        folder(img, 0, 1, open_=True)
    elif n == 5:    # file
        page(img, 0, 0, lines=False)
    elif n == 6:    # text file
        page(img, 0, 0)
    elif n == 7:    # picture file
        page(img, 0, 0, lines=False)
        img.rect(5, 7, 12, 14, rgb(0x8C, 0xC4, 0xF0))
        img.poly([(5, 14), (8, 10), (10, 12.5), (11, 11.5), (12, 14)], GREEN)
        img.disc(10.3, 8.6, 1.1, AMBER)
    elif n == 8:    # archive
        img.rect(3, 2, 15, 16, rgb(0xB0, 0x86, 0x50))
        img.rect(4, 3, 14, 15, rgb(0xD8, 0xB0, 0x70))
        for zy in range(3, 11, 2):
            img.rect(8, zy, 9, zy + 1, TEXT)
            img.rect(9, zy + 1, 10, zy + 2, TEXT)
        img.rect(7, 11, 11, 14, TEXT)
    elif n == 9:    # program
        img.rect(1, 3, 17, 15, GREY)
        img.rect(2, 6, 16, 14, WHITE)
        img.rect(2, 4, 16, 6, DARKBLUE)
        img.line(4, 8, 6.5, 10, 1.2, TEXT)
        img.line(6.5, 10, 4, 12, 1.2, TEXT)
        img.rect(8, 11, 12, 12, TEXT)
    elif n == 10:   # link
        page(img, 0, 0, lines=False)
        img.rect(2, 10, 9, 17, WHITE)
        img.frame(2, 10, 9, 17, GREY)
        img.line(3.8, 15.2, 7.2, 11.8, 1.3, DARKBLUE)
        img.poly([(5, 11.5), (7.5, 11.5), (7.5, 14)], DARKBLUE)
    elif n == 11:   # drive
        img.rect(1, 6, 17, 13, GREY)
        img.vgrad(2, 7, 16, 12, rgb(0xE8, 0xE8, 0xE8), rgb(0xB4, 0xB4, 0xB4))
        img.rect(12, 9, 15, 10, GREEN)
    elif n == 12:   # optical disc
        img.disc(9, 9, 7.5, GREY)
        img.disc(9, 9, 6.6, rgb(0xDC, 0xE4, 0xF0))
        img.ring(9, 9, 5.2, 1.2, rgb(0xB4, 0xC8, 0xF0))
        img.disc(9, 9, 1.8, WHITE)
        img.ring(9, 9, 2.2, 0.6, GREY)
    elif n == 13:   # network
        img.disc(9, 9, 7.5, rgb(0x2E, 0x6E, 0xC0))
        img.ring(9, 9, 7.5, 1.0, DARKBLUE)
        img.line(1.5, 9, 16.5, 9, 1.0, rgb(0xC8, 0xDC, 0xF4))
        img.line(9, 1.5, 9, 16.5, 1.0, rgb(0xC8, 0xDC, 0xF4))
        img.ring(9, 9, 4.2, 0.9, rgb(0xC8, 0xDC, 0xF4))
    elif n == 14:   # trash
        img.rect(4, 5, 14, 16, GREY)
        img.rect(5, 6, 13, 15, rgb(0xE0, 0xE0, 0xE0))
        img.rect(3, 3, 15, 5, TEXT)
        img.rect(7, 2, 11, 3, TEXT)
        for x in (7, 9, 11):
            img.rect(x, 7, x + 1, 14, GREY)
    elif n in (15, 16, 17, 18):   # up, back, forward, down
        d = {15: 'up', 16: 'left', 17: 'right', 18: 'down'}[n]
        img.disc(9, 9, 7.8, rgb(0x2E, 0x7A, 0xD4))
        img.disc(9, 9, 6.8, rgb(0x5C, 0x9C, 0xE8))
        if d in ('up', 'down'):
            img.rect(8, 5, 10, 13, WHITE)
            triangle(img, d, 9, 5.5 if d == 'up' else 12.5, 8, WHITE)
        else:
            img.rect(5, 8, 13, 10, WHITE)
            triangle(img, d, 5.5 if d == 'left' else 12.5, 9, 8, WHITE)
    elif n == 19:   # refresh: an open circle ending in an arrow head
        def arc(x, y):
            ang = math.degrees(math.atan2(y - 9, x - 9))
            return 4.6 ** 2 <= (x - 9) ** 2 + (y - 9) ** 2 <= 6.6 ** 2 and not (-90 < ang < -20)
        img.shape(arc, GREEN)
        img.poly([(9.5, 0.8), (14.2, 3.2), (9.5, 6.6)], GREEN)
    elif n == 20:   # list view
        for y in (3, 7, 11):
            img.rect(2, y, 5, y + 3, ACCENT)
            img.rect(6, y + 1, 16, y + 2, TEXT)
    elif n == 21:   # details view
        img.rect(2, 2, 16, 16, GREY)
        img.rect(3, 3, 15, 15, WHITE)
        img.rect(3, 3, 15, 5, SELECT)
        for y in (7, 10, 13):
            img.rect(4, y, 14, y + 1, TEXT)
        img.rect(9, 3, 10, 15, LIGHT)
    elif n == 22:   # desktop
        img.rect(1, 2, 17, 13, TEXT)
        img.vgrad(2, 3, 16, 12, rgb(0x58, 0xA0, 0x58), rgb(0x2E, 0x70, 0x3A))
        img.rect(3, 4, 6, 7, WHITE)
        img.rect(6, 13, 12, 15, GREY)
        img.rect(4, 15, 14, 16, TEXT)
    else:           # documents
        folder(img, 0, 1)
        img.rect(5, 3, 13, 9, PAPER)
        img.frame(5, 3, 13, 9, GREY)
        folder(img, 0, 3)
    return img


def mark8x9(n):
    """Section marks (0 open, 1 closed) and the tree's expand marks: plus
    and minus, plain (2, 3) and hot (4, 5)."""
    img = Img(8, 9)
    if n < 2:
        triangle(img, 'down' if n == 0 else 'right', 4, 4.5, 6 if n == 0 else 7, TEXT)
        return img
    img.frame(0, 1, 7, 8, ACCENT if n >= 4 else GREY)
    img.vgrad(1, 2, 6, 7, WHITE, rgb(0xE4, 0xE8, 0xF0))
    img.rect(2, 4, 5, 5, TEXT)
    if n in (2, 4):
        img.rect(3, 3, 4, 6, TEXT)
    return img


def plus_minus(img, plus, ink):
    cx, cy = img.w // 2, img.h // 2
    img.rect(2, cy, img.w - 2, cy + 1, ink)
    if plus:
        img.rect(cx, 2, cx + 1, img.h - 2, ink)


def message_icon(kind):
    img = Img(27, 27)
    if kind == 0:       # information
        img.disc(13.5, 13.5, 12.5, rgb(0x1C, 0x5C, 0xB8))
        img.disc(13.5, 13.5, 11.3, rgb(0x3C, 0x84, 0xDC))
        img.disc(13.5, 7.5, 1.9, WHITE)
        img.rect(12, 11, 15, 21, WHITE)
        img.rect(10, 11, 12, 13, WHITE)
        img.rect(10, 19, 17, 21, WHITE)
    elif kind == 1:     # question
        img.disc(13.5, 13.5, 12.5, rgb(0x1C, 0x5C, 0xB8))
        img.disc(13.5, 13.5, 11.3, rgb(0x3C, 0x84, 0xDC))
        img.shape(lambda x, y: 3.2 ** 2 <= (x - 13.5) ** 2 + (y - 10) ** 2 <= 5.2 ** 2 and not (y > 10 and x < 13.5), WHITE)
        img.rect(12, 14, 15, 18, WHITE)
        img.disc(13.5, 21, 1.8, WHITE)
    elif kind == 2:     # warning
        img.poly([(13.5, 1), (26.2, 25), (0.8, 25)], rgb(0xB0, 0x7C, 0x08))
        img.poly([(13.5, 3.4), (24.3, 23.8), (2.7, 23.8)], AMBER)
        img.poly([(12.1, 9), (14.9, 9), (14.3, 17.5), (12.7, 17.5)], TEXT)
        img.disc(13.5, 20.7, 1.6, TEXT)
    else:               # error
        img.disc(13.5, 13.5, 12.5, rgb(0x98, 0x1C, 0x14))
        img.disc(13.5, 13.5, 11.3, RED)
        img.line(8.5, 8.5, 18.5, 18.5, 3.0, WHITE)
        img.line(18.5, 8.5, 8.5, 18.5, 3.0, WHITE)
    return img


def button20x16(n):
    """Button pictures, 77 - 85 without 79, for the buttons that take them
    by index: 77 OK, 78 cancel, 80 open or select, 81 save, 82 home,
    83 places, 84 new folder, 85 information."""
    img = Img(20, 16)
    if n == 0:      # OK: a check mark
        img.line(5, 8.5, 8.5, 12, 2.4, GREEN)
        img.line(8.5, 12, 15, 4, 2.4, GREEN)
    elif n == 1:    # cancel: a cross
        img.line(6, 4, 14, 12, 2.4, RED)
        img.line(14, 4, 6, 12, 2.4, RED)
    elif n == 2:    # open or select: an open folder
        folder(img, 1, 0, open_=True)
    elif n == 3:    # save: an arrow into a tray
        img.rect(3, 12, 17, 15, GREY)
        img.rect(4, 12, 16, 14, rgb(0xE0, 0xE4, 0xEA))
        img.rect(9, 1, 11, 8, ACCENT)
        triangle(img, 'down', 10, 9, 8, ACCENT)
    elif n == 4:    # home
        img.poly([(10, 1.5), (17.5, 8), (15.5, 8), (15.5, 15), (4.5, 15), (4.5, 8), (2.5, 8)], rgb(0x9C, 0x4A, 0x2E))
        img.rect(6, 8, 14, 14, rgb(0xF4, 0xE8, 0xD0))
        img.rect(9, 10, 12, 14, rgb(0x7A, 0x52, 0x30))
    elif n == 5:    # places: a computer
        img.rect(3, 2, 17, 11, GREY)
        img.vgrad(4, 3, 16, 10, rgb(0x6E, 0xA8, 0xE8), rgb(0x2A, 0x5C, 0xB0))
        img.rect(8, 11, 12, 13, GREY)
        img.rect(5, 13, 15, 15, TEXT)
    elif n == 6:    # new folder: a folder with a green plus
        folder(img, 0, 1)
        img.disc(15, 5, 4.2, rgb(0xFF, 0xFF, 0xFF, 0xE8))
        img.line(15, 2, 15, 8, 1.6, GREEN)
        img.line(12, 5, 18, 5, 1.6, GREEN)
    else:           # info
        img.disc(10, 8, 6.5, rgb(0x3C, 0x84, 0xDC))
        img.rect(9, 7, 11, 12, WHITE)
        img.disc(10, 4.8, 1.1, WHITE)
    return img


def scroll_h(role, state=0):
    """Horizontal scroll bar pieces, 14 high, by the bar's role of each
    image; state 0 normal, 1 hot, 2 pressed. The track is light and flat,
    the thumb a darker framed bar, so that the two never look alike."""
    track_top, track_bottom = rgb(0xE9, 0xEC, 0xF1), rgb(0xF6, 0xF7, 0xFA)
    track_line = rgb(0xD2, 0xD8, 0xE2)
    thumb = [(rgb(0xB6, 0xC3, 0xDA), rgb(0x98, 0xA9, 0xC8)),
             (rgb(0xA4, 0xBE, 0xEA), rgb(0x7E, 0xA0, 0xDC)),
             (rgb(0x7C, 0x98, 0xCC), rgb(0x5E, 0x7E, 0xB8))][state]
    border = [rgb(0x6E, 0x80, 0xA2), rgb(0x3E, 0x70, 0xC4), DARKBLUE][state]
    button = [(track_top, track_bottom), thumb, thumb][state]
    ink = [TEXT, DARKBLUE, WHITE][state]

    def track(img, x0, x1):
        img.vgrad(x0, 0, x1, 14, track_top, track_bottom)
        img.rect(x0, 0, x1, 1, track_line)
        img.rect(x0, 13, x1, 14, track_line)

    def button_face(img, x0, x1, left_edge, right_edge):
        img.vgrad(x0, 0, x1, 14, button[0], button[1])
        if state:
            img.rect(x0, 0, x1, 1, border)
            img.rect(x0, 13, x1, 14, border)
            if left_edge:
                img.rect(x0, 0, x0 + 1, 14, border)
            if right_edge:
                img.rect(x1 - 1, 0, x1, 14, border)
        else:
            img.rect(x0, 0, x1, 1, track_line)
            img.rect(x0, 13, x1, 14, track_line)

    if role == 'end':               # 4 x 14: the track's leading end
        img = Img(4, 14)
        track(img, 0, 4)
        img.rect(0, 0, 1, 14, track_line)
    elif role == 'track':           # 1 x 14, stretched
        img = Img(1, 14)
        track(img, 0, 1)
        if state:
            img.rect(0, 1, 1, 13, rgb(0x3E, 0x70, 0xC4, 0x18 * state))
    elif role == 'thumb':           # 1 x 14: the thumb's body, stretched
        img = Img(1, 14)
        track(img, 0, 1)
        img.vgrad(0, 2, 1, 12, thumb[0], thumb[1])
        img.rect(0, 1, 1, 2, border)
        img.rect(0, 12, 1, 13, border)
    elif role in ('head', 'tail'):  # 2 x 14: the thumb's rounded ends
        img = Img(2, 14)
        track(img, 0, 2)
        edge, inner = (0, 1) if role == 'head' else (1, 0)
        img.vgrad(inner, 2, inner + 1, 12, thumb[0], thumb[1])
        img.rect(inner, 1, inner + 1, 2, border)
        img.rect(inner, 12, inner + 1, 13, border)
        img.rect(edge, 2, edge + 1, 12, border)
    elif role in ('back', 'forward'):   # 10 x 14: the arrow buttons
        img = Img(10, 14)
        button_face(img, 0, 10, role == 'back', role == 'forward')
        triangle(img, 'left' if role == 'back' else 'right', 5, 7, 6, ink)
    elif role == 'extension':       # 1 x 14: beside a button, drawn 5 long
        img = Img(1, 14)
        button_face(img, 0, 1, False, False)
    elif role == 'divider':         # 1 x 14: between the two buttons
        img = Img(1, 14)
        track(img, 0, 1)
        img.rect(0, 3, 1, 11, track_line)
    else:                           # 6 x 14: the small arrows of a short bar
        img = Img(6, 14)
        button_face(img, 0, 6, role == 'smallback', role == 'smallforward')
        triangle(img, 'left' if role == 'smallback' else 'right', 3, 7, 4.5, ink)
    return img


def vertical(img):
    """The vertical piece of a horizontal one: mirrored about the diagonal,
    so left becomes up and right becomes down."""
    return img.transposed()


def small_arrow(direction, size, ink=TEXT):
    img = Img(size, size)
    triangle(img, direction, size / 2.0, size / 2.0, size - 1.5, ink)
    return img


def misc10(n):
    img = Img(10, 10)
    if n == 0:
        plus_minus(img, True, TEXT)
    elif n == 1:
        plus_minus(img, False, TEXT)
    elif n == 2:
        img.line(2, 2, 8, 8, 1.6, TEXT)
        img.line(8, 2, 2, 8, 1.6, TEXT)
    else:
        img.line(1.8, 5.2, 4, 7.5, 1.6, GREEN)
        img.line(4, 7.5, 8.2, 2.5, 1.6, GREEN)
    return img


def misc14(n):
    img = Img(14, 14)
    if n == 0:      # close
        img.line(3.5, 3.5, 10.5, 10.5, 1.8, TEXT)
        img.line(10.5, 3.5, 3.5, 10.5, 1.8, TEXT)
    elif n == 1:    # minimise
        img.rect(3, 9, 11, 11, TEXT)
    elif n == 2:    # maximise
        img.frame(3, 3, 11, 11, TEXT)
        img.rect(3, 4, 11, 5, TEXT)
    elif n == 3:    # restore
        img.frame(5, 2, 12, 9, TEXT)
        img.rect(2, 5, 9, 12, FACE)
        img.frame(2, 5, 9, 12, TEXT)
    elif n == 4:    # help
        img.ring(7, 7, 6.3, 1.2, ACCENT)
        img.shape(lambda x, y: 1.4 ** 2 <= (x - 7) ** 2 + (y - 5.2) ** 2 <= 2.6 ** 2 and not (y > 5.2 and x < 7), ACCENT)
        img.rect(6, 7, 8, 9, ACCENT)
        img.rect(6, 10, 8, 11, ACCENT)
    else:           # search
        img.ring(6, 6, 4.3, 1.4, TEXT)
        img.line(9, 9, 12.5, 12.5, 2.0, TEXT)
    return img


def progress_strip(n):
    img = Img(16, 16)
    if n == 0:      # the bar's strip: a glossy blue band
        img.vgrad(0, 0, 16, 8, rgb(0x8E, 0xC0, 0xF6), rgb(0x4A, 0x94, 0xE6))
        img.vgrad(0, 8, 16, 16, rgb(0x2E, 0x7C, 0xD8), rgb(0x5E, 0xA4, 0xEE))
    elif n == 1:    # the same, paused
        img.vgrad(0, 0, 16, 8, rgb(0xF8, 0xDC, 0x8A), rgb(0xF0, 0xBE, 0x40))
        img.vgrad(0, 8, 16, 16, rgb(0xE0, 0xA4, 0x20), rgb(0xF2, 0xC6, 0x58))
    else:           # the same, failed
        img.vgrad(0, 0, 16, 8, rgb(0xF4, 0xA0, 0x98), rgb(0xE4, 0x5A, 0x4C))
        img.vgrad(0, 8, 16, 16, rgb(0xC8, 0x34, 0x28), rgb(0xE6, 0x6A, 0x5E))
    return img


def button_face(n):
    """1 x 20 push-button faces: normal, hot, pressed, disabled, default."""
    img = Img(1, 20)
    tops = [rgb(0xFF, 0xFF, 0xFF), rgb(0xF4, 0xF9, 0xFF), rgb(0xC8, 0xDA, 0xF4),
            rgb(0xF4, 0xF4, 0xF4), rgb(0xF0, 0xF6, 0xFF)]
    bottoms = [rgb(0xDE, 0xE4, 0xEE), rgb(0xBE, 0xD8, 0xF6), rgb(0xE4, 0xEE, 0xFA),
               rgb(0xE6, 0xE6, 0xE6), rgb(0xC4, 0xD8, 0xF2)]
    img.vgrad(0, 0, 1, 20, tops[n], bottoms[n])
    return img


def make_images():
    imgs = []
    for kind, (w, h) in zip(['tl', 't', 'tr', 'l', 'r', 'bl', 'b', 'br'], SIZES[:8]):
        imgs.append(frame_piece(w, h, kind))
    imgs.append(small_arrow('right', 8))            # 8
    imgs.append(small_arrow('down', 8))             # 9
    for n in range(2):                              # 10, 11: grippers
        g = Img(3, 24)
        for y in range(3, 21, 3):
            g.rect(1, y, 2, y + 1, GREY if n == 0 else ACCENT)
            g.rect(2, y + 1, 3, y + 2, WHITE)
        imgs.append(g)
    for n in range(2):                              # 12, 13: header bands
        b = Img(1, 18)
        b.vgrad(0, 0, 1, 17, WHITE if n == 0 else rgb(0xF0, 0xF6, 0xFF),
                rgb(0xE8, 0xEC, 0xF2) if n == 0 else rgb(0xC8, 0xDC, 0xF6))
        b.rect(0, 17, 1, 18, LIGHT)
        imgs.append(b)
    sep = Img(1, 3)                                 # 14
    sep.set(0, 0, LIGHT)
    sep.set(0, 1, WHITE)
    sep.set(0, 2, LIGHT)
    imgs.append(sep)
    for d in ('up', 'down'):                        # 15, 16: spin arrows
        s = Img(11, 17)
        s.vgrad(0, 0, 11, 17, WHITE, rgb(0xE4, 0xE8, 0xF0))
        s.frame(0, 0, 11, 17, LIGHT)
        triangle(s, d, 5.5, 8.5, 6, TEXT)
        imgs.append(s)
    for n in range(6):                              # 17 - 22: sort marks and bullets
        s = Img(12, 14)
        if n < 2:
            triangle(s, 'up' if n == 0 else 'down', 6, 7, 7, GREY)
        elif n < 4:
            triangle(s, 'left' if n == 2 else 'right', 6, 7, 7, GREY)
        else:
            s.disc(6, 7, 2.5 if n == 4 else 3.5, TEXT if n == 4 else ACCENT)
        imgs.append(s)
    for n in range(5):                              # 23 - 27
        imgs.append(button_face(n))
    imgs.append(small_arrow('down', 7))             # 28: drop mark
    imgs.append(small_arrow('right', 7, ACCENT))    # 29: link mark
    for state in (0, 1, 2, 3, 4, 5):                # 30 - 35
        imgs.append(check_box(state))
    for state in (0, 1, 2, 3, 4, 5):                # 36 - 41
        imgs.append(radio(state))
    # 42 - 65: the pictures the choosers and the navigation bar take by
    # index (42 Computer, 43 a volume, 48 a folder, 60 a file, 63 a link)
    # where they expect them, the others in their own order.
    placed = {0: 1, 1: 11, 2: 0, 6: 3, 18: 5, 21: 10}
    rest = iter(n for n in range(24) if n not in placed.values())
    for slot in range(24):
        imgs.append(icon18(placed[slot] if slot in placed else next(rest)))
    for n in range(6):                              # 66 - 71
        imgs.append(mark8x9(n))
    chevron = Img(5, 10)                            # 72: tool bar overflow
    chevron.line(0.8, 2, 2.8, 4, 1.1, TEXT)
    chevron.line(2.8, 4, 0.8, 6, 1.1, TEXT)
    chevron.line(2.4, 2, 4.4, 4, 1.1, TEXT)
    chevron.line(4.4, 4, 2.4, 6, 1.1, TEXT)
    chevron.rect(1, 8, 4, 9, TEXT)
    imgs.append(chevron)
    # 73 - 76, in the message box's order of kinds: information, question,
    # warning, error.
    for kind in range(4):
        imgs.append(message_icon(kind))
    imgs.append(button20x16(0))                     # 77
    imgs.append(button20x16(1))                     # 78
    imgs.append(misc14(5))                          # 79
    for n in range(2, 8):                           # 80 - 85
        imgs.append(button20x16(n))
    corner = Img(14, 14)                            # 86: corner between two bars
    corner.rect(0, 0, 14, 14, rgb(0xEE, 0xF0, 0xF4))
    for i in range(3):
        for j in range(3 - i):
            corner.rect(10 - 3 * i, 10 - 3 * j, 12 - 3 * i, 12 - 3 * j, LIGHT)
    imgs.append(corner)
    # 87 - 115 in the bar's order: track end, track, thumb body, thumb
    # ends, arrow buttons, extensions, divider, small arrows; every
    # stateful piece normal, hot and pressed.
    horizontal = [scroll_h('end')]
    for role in ('track', 'thumb', 'head', 'tail', 'back', 'forward', 'extension'):
        horizontal += [scroll_h(role, s) for s in range(3)]
    horizontal.append(scroll_h('divider'))
    for role in ('smallback', 'smallforward'):
        horizontal += [scroll_h(role, s) for s in range(3)]
    imgs += horizontal                              # 87 - 115
    imgs += [vertical(i) for i in horizontal]       # 116 - 144
    imgs.append(small_arrow('right', 6))            # 145
    imgs.append(small_arrow('down', 6))             # 146
    for n in range(4):                              # 147 - 150
        imgs.append(misc10(n))
    for n in range(6):                              # 151 - 156
        imgs.append(misc14(n))
    for n in range(3):                              # 157 - 159
        imgs.append(progress_strip(n))
    return imgs


# ---- output ----------------------------------------------------------------

def render():
    imgs = make_images()
    assert len(SIZES) == 160 and len(imgs) == 160, (len(SIZES), len(imgs))
    assert len(METRICS) == 25 and len(COLOURS) == 76
    for i, (img, (w, h)) in enumerate(zip(imgs, SIZES)):
        assert (img.w, img.h) == (w, h), (i, img.w, img.h, w, h)
    out = ['// Generated by tools/gen/theme.py; do not edit.',
           '// The built-in look: metric rows {value, minimum, maximum}, colours',
           '// 0x00BBGGRR and images of 0xAARRGGBB pixels, bottom row first.',
           '',
           'static const sThemeMetricRow kBuiltinMetrics[kThemeMetricCount] = {']
    for v, lo, hi in METRICS:
        out.append(f'    {{{v}, {lo}, {hi}}},')
    out.append('};')
    out.append('')
    out.append('static const u32 kBuiltinColours[kThemeColourCount] = {')
    for i in range(0, 76, 6):
        out.append('    ' + ' '.join(f'0x{c:08X},' for c in COLOURS[i:i + 6]))
    out.append('};')
    for i, img in enumerate(imgs):
        words = img.words()
        out.append('')
        out.append(f'static const u32 kBuiltinImage{i}[{len(words)}] = {{ // {img.w} x {img.h}')
        for j in range(0, len(words), 8):
            out.append('    ' + ' '.join(f'0x{p:08X},' for p in words[j:j + 8]))
        out.append('};')
    out.append('')
    out.append('static const sThemeImageSource kBuiltinImages[kThemeImageCount] = {')
    for i, (w, h) in enumerate(SIZES):
        out.append(f'    {{{w}, {h}, 0, kBuiltinImage{i}}},')
    out.append('};')
    return '\n'.join(out) + '\n'


def main():
    args = sys.argv[1:]
    check = '--check' in args
    args = [a for a in args if a != '--check']
    path = args[0] if args else OUT
    text = render()
    if check:
        try:
            old = open(path, encoding='utf-8').read()
        except OSError:
            sys.exit(f'{path} is missing')
        if old != text:
            sys.exit(f'{path} differs from what the generator makes')
        return
    open(path, 'w', encoding='utf-8').write(text)


if __name__ == '__main__':
    main()
