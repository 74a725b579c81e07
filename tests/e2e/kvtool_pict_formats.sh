#!/bin/bash
# kvtool pict on GIF, icon family, TGA, PCX, PNM and XPM files made by
# outside tools: decode against the outside decoders (RGB where alpha is
# not 0), info, pages (a GIF without its trailer counts -1), page, the
# icon family's preview, thumb and scaled.
set -u
fail() { echo "FAIL: $*"; exit 1; }
for t in convert-im6.q16 giftopnm pngtopam png2icns icns2png pcxtoppm ppmtopcx ppmtoxpm xpmtoppm pamtotga pamdepth; do
    command -v "$t" >/dev/null || { echo "$t is not installed"; exit 77; }
done
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "python3-pil is not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1

# same A.pam B: B (a PNM or PAM file, or a picture PIL reads when it ends
# in .tga) holds the same picture as kvtool's A.pam, RGB compared where
# alpha is not 0; an optional third argument is a PBM alpha mask for B.
same() {
    /usr/bin/python3 - "$@" <<'PY' || fail "$1 differs from $2"
import sys

def netpbm(path):
    data = open(path, "rb").read()
    kind = data[:2]
    if kind == b"P7":
        head, body = data.split(b"ENDHDR\n", 1)
        f = dict(l.split(b" ", 1) for l in head.split(b"\n")[1:] if b" " in l)
        w, h, d, m = int(f[b"WIDTH"]), int(f[b"HEIGHT"]), int(f[b"DEPTH"]), int(f[b"MAXVAL"])
        b = 2 if m > 255 else 1
        px = []
        for i in range(w * h):
            s = [int.from_bytes(body[(i * d + c) * b:(i * d + c + 1) * b], "big") for c in range(d)]
            if d < 3:
                s = [s[0], s[0], s[0]] + s[1:]
            px.append(tuple(s) + (() if len(s) == 4 else (m,)))
        return w, h, m, px
    fields, at = [], 2
    need = 2 if kind == b"P4" else 3
    while len(fields) < need:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        start = at
        while data[at:at + 1].isdigit():
            at += 1
        fields.append(int(data[start:at]))
    at += 1
    w, h = fields[0], fields[1]
    m = fields[2] if need == 3 else 1
    px = []
    if kind == b"P4":
        row = (w + 7) // 8
        for y in range(h):
            for x in range(w):
                v = 0 if (data[at + y * row + x // 8] >> (7 - x % 8)) & 1 else 1
                px.append((v, v, v, 1))
        return w, h, 1, px
    ch = 3 if kind == b"P6" else 1
    b = 2 if m > 255 else 1
    for i in range(w * h):
        s = [int.from_bytes(data[at + (i * ch + c) * b:at + (i * ch + c + 1) * b], "big") for c in range(ch)]
        if ch == 1:
            s = s * 3
        px.append(tuple(s) + (m,))
    return w, h, m, px

def scaled(px, m):
    return [tuple(v * 255 // m for v in p) for p in px] if m != 255 and m != 65535 else px

w, h, m, got = netpbm(sys.argv[1])
if sys.argv[2].endswith(".tga"):
    from PIL import Image
    im = Image.open(sys.argv[2]).convert("RGBA")
    rw, rh, rm, want = im.size[0], im.size[1], 255, list(im.getdata())
else:
    rw, rh, rm, want = netpbm(sys.argv[2])
if len(sys.argv) > 3:
    aw, ah, am, alpha = netpbm(sys.argv[3])
    want = [p[:3] + ((rm if a[0] else 0),) for p, a in zip(want, alpha)]
assert (w, h) == (rw, rh), ((w, h), (rw, rh))
if m != rm:
    got, want = scaled(got, m), scaled(want, rm)
for i, (g, x) in enumerate(zip(got, want)):
    assert g[3] == x[3] and (x[3] == 0 or g[:3] == x[:3]), (i, g, x)
PY
}

# Source pictures: 33 x 21 with many colours, and a 16-bit copy.
convert-im6.q16 -size 33x21 plasma:fractal -seed 7 -depth 8 src.ppm || fail "making src.ppm"
pamdepth 65535 src.ppm > src16.ppm || fail "pamdepth"

# GIF: three frames of their own sizes, one transparent; frame 0 decodes.
convert-im6.q16 -size 20x10 gradient:red-blue \( -size 12x7 plasma:fractal -seed 3 -colors 6 -set page +3+2 \) \
    \( -size 5x9 xc:none -fill lime -draw 'rectangle 1,1 3,6' -set page +1+1 \) anim.gif || fail "making anim.gif"
"$KVTOOL" pict decode anim.gif g0.pam || fail "gif decode"
giftopnm -image=1 -alphaout=g0a.pbm anim.gif > g0.ppm && same g0.pam g0.ppm g0a.pbm
[ "$("$KVTOOL" pict pages anim.gif)" = "$(printf 'count 3\n0\t20\t10\n1\t12\t7\n2\t5\t9')" ] || fail "gif pages"
"$KVTOOL" pict page anim.gif 2 g2.pam || fail "gif page 2"
giftopnm -image=3 -alphaout=g2a.pbm anim.gif > g2.ppm && same g2.pam g2.ppm g2a.pbm
head -c -1 anim.gif > notrailer.gif
[ "$("$KVTOOL" pict pages notrailer.gif)" = "count -1" ] || fail "gif pages without the trailer"
"$KVTOOL" pict page notrailer.gif 2 x.pam || fail "a page of a GIF without its trailer"
info=$("$KVTOOL" pict info anim.gif) || fail "gif info"
[ "$info" = "$(printf 'format 11\nwidth 20\nheight 10\n16bit 0\npages 3\npreview 0')" ] || fail "gif info: $info"

# Icon family: png2icns's four bitmap sizes and its 256-pixel JPEG 2000
# element; decode gives the largest element.
for s in 16 32 48 128 256; do
    convert-im6.q16 -size ${s}x${s} plasma:fractal -seed $s -alpha set -channel A -fx 'i/w' +channel p$s.png || fail "icon png"
done
# png2icns now and then reports a failed write of a family it has made
# whole (seen once under load): a second run makes the fixture.
png2icns family.icns p16.png p32.png p48.png p128.png p256.png >/dev/null ||
    png2icns family.icns p16.png p32.png p48.png p128.png p256.png >/dev/null || fail "png2icns"
icns2png -x family.icns >/dev/null 2>&1
[ "$("$KVTOOL" pict pages family.icns)" = "$(printf 'count 5\n0\t16\t16\n1\t32\t32\n2\t48\t48\n3\t128\t128\n4\t256\t256')" ] ||
    fail "icns pages"
"$KVTOOL" pict decode family.icns i.pam || fail "icns decode"
pngtopam -alphapam family_256x256x32.png > i.ref.pam && same i.pam i.ref.pam
"$KVTOOL" pict page family.icns 1 i1.pam || fail "icns page 1"
pngtopam -alphapam family_32x32x32.png > i1.ref.pam && same i1.pam i1.ref.pam
"$KVTOOL" pict preview family.icns 40 40 ip.pam || fail "icns preview"
same ip.pam i1.ref.pam
# A thumbnail takes the largest element within the box as it stands.
"$KVTOOL" pict thumb family.icns 100 100 it.pam || fail "icns thumb"
pngtopam -alphapam family_48x48x32.png > i2.ref.pam && same it.pam i2.ref.pam
info=$("$KVTOOL" pict info family.icns) || fail "icns info"
[ "$info" = "$(printf 'format 12\nwidth 256\nheight 256\n16bit 0\npages 5\npreview 1')" ] || fail "icns info: $info"

# TGA: ImageMagick's run-length true colour with alpha, pamtotga's
# colour-mapped file with an image ID; PIL is the reference.
convert-im6.q16 src.ppm -alpha set -channel A -fx '(i+j)%3/2' +channel -compress RLE im.tga || fail "making im.tga"
"$KVTOOL" pict decode im.tga t.pam || fail "tga decode"
same t.pam im.tga
convert-im6.q16 src.ppm -colors 40 src40.ppm && pamtotga -cmap src40.ppm > nb.tga 2>/dev/null || fail "making nb.tga"
"$KVTOOL" pict decode nb.tga t2.pam || fail "tga decode (pamtotga)"
same t2.pam nb.tga
"$KVTOOL" pict scaled im.tga 11 0 ts.pam || fail "tga scaled"
grep -aq "WIDTH 11" ts.pam && grep -aq "HEIGHT 7" ts.pam || fail "tga scaled size"

# PCX: one plane with its 256-colour palette and three planes.
convert-im6.q16 src.ppm -colors 200 src200.ppm && ppmtopcx src200.ppm > one.pcx 2>/dev/null || fail "making one.pcx"
ppmtopcx -24bit src.ppm > three.pcx 2>/dev/null || fail "making three.pcx"
for f in one three; do
    "$KVTOOL" pict decode $f.pcx $f.pam || fail "pcx decode $f"
    pcxtoppm $f.pcx > $f.ref.ppm && same $f.pam $f.ref.ppm
done

# PNM: P6 at 8 and 16 bits, the samples as they stand.
"$KVTOOL" pict decode src.ppm n8.pam || fail "ppm decode"
same n8.pam src.ppm
"$KVTOOL" pict decode src16.ppm n16.pam || fail "16-bit ppm decode"
grep -aq "MAXVAL 65535" n16.pam || fail "a 16-bit PPM decodes to 16 bits"
same n16.pam src16.ppm
info=$("$KVTOOL" pict info src16.ppm) || fail "ppm info"
[ "$info" = "$(printf 'format 30\nwidth 33\nheight 21\n16bit 1\npages 1\npreview 0')" ] || fail "ppm info: $info"

# XPM: ppmtoxpm with an alpha mask; xpmtoppm is the reference.
printf 'P5\n33 21\n255\n' > mask.pgm
/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes(0 if i % 5 == 0 else 255 for i in range(33 * 21)))' >> mask.pgm
ppmtoxpm -hexonly -alphamask=mask.pgm src40.ppm > pic.xpm 2>/dev/null || fail "making pic.xpm"
"$KVTOOL" pict decode pic.xpm x.pam || fail "xpm decode"
xpmtoppm -alphaout=xa.pbm pic.xpm > x.ref.ppm && same x.pam x.ref.ppm xa.pbm
"$KVTOOL" pict thumb pic.xpm 10 10 xt.pam || fail "xpm thumb"
grep -aq "WIDTH 10" xt.pam && grep -aq "HEIGHT 6" xt.pam || fail "xpm thumb size"

# Refusals carry the decoder's reason.
printf 'P6\n4 4\n255\nabc' > cut.ppm
"$KVTOOL" pict page cut.ppm 0 x.pam 2>err.txt && fail "a cut PPM decoded"
grep -q "the raster ends early" err.txt || fail "no reason given: $(cat err.txt)"
echo ok
