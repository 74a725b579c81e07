#!/usr/bin/python3
# Makes BMP files with outside writers (ImageMagick, netpbm, PIL) from one
# made picture and, beside each, PIL's decode as NAME.rgba ("W H\n" then
# top-down RGBA bytes). Prints one line per file: NAME and what the reader
# must do with it ("same": agree with PIL; "rgb565": agree except that a
# 6-bit green of 63 expands to 254). PIL's decode is the reference except
# for PIL's own 32-bit files, whose fourth byte it reads as padding. Core
# bitmaps whose pixels start right behind the header and palette (offset
# 26 at 24 bits, 32 at 1 bit) must also decode the same in netpbm's
# bmptopnm, or the script fails.
import subprocess
import sys

from PIL import Image

out = sys.argv[1]
w, h = 37, 23
src = Image.new("RGBA", (w, h))
src.putdata([((x * 7 + y) % 256, (y * 11) % 256, (x * y * 3) % 256, (x * 13 + y * 5) % 256)
             for y in range(h) for x in range(w)])
src.save(out + "/src.png")
src.convert("RGB").save(out + "/src.ppm")

def im(name, *args):
    subprocess.run(["convert-im6.q16", out + "/src.png"] + list(args[:-1]) + [args[-1] % (out + "/" + name + ".bmp")],
                   check=True)

def quantized_ppm(colours):
    path = "%s/q%d.ppm" % (out, colours)
    subprocess.run(["convert-im6.q16", out + "/src.png", "-alpha", "off", "-colors", str(colours), "ppm:" + path],
                   check=True)
    return path

def netpbm(name, *args, colours=256):
    with open(quantized_ppm(colours) if colours else out + "/src.ppm", "rb") as f, \
            open(out + "/" + name + ".bmp", "wb") as o:
        subprocess.run(["ppmtobmp"] + list(args), stdin=f, stdout=o, stderr=subprocess.DEVNULL, check=True)

files = []
im("im3_2", "-alpha", "off", "-colors", "2", "BMP3:%s"); files.append(("im3_2", "same"))
im("im3_16", "-alpha", "off", "-colors", "16", "BMP3:%s"); files.append(("im3_16", "same"))
im("im3_rle8", "-alpha", "off", "-colors", "256", "-compress", "RLE", "BMP3:%s"); files.append(("im3_rle8", "same"))
im("im3_24", "-alpha", "off", "BMP3:%s"); files.append(("im3_24", "same"))
im("im_565", "-alpha", "off", "-define", "bmp:subtype=RGB565", "BMP:%s"); files.append(("im_565", "rgb565"))
im("im_555", "-alpha", "off", "-define", "bmp:subtype=RGB555", "BMP:%s"); files.append(("im_555", "same"))
im("im_32a", "BMP:%s"); files.append(("im_32a", "same"))
im("im2_core", "-alpha", "off", "BMP2:%s"); files.append(("im2_core", "same"))
im("im2_core1", "-alpha", "off", "-colors", "2", "-type", "bilevel", "BMP2:%s"); files.append(("im2_core1", "same"))
netpbm("nb_1", "-bpp", "1", colours=2); files.append(("nb_1", "same"))
netpbm("nb_4", "-bpp", "4", colours=16); files.append(("nb_4", "same"))
netpbm("nb_8", "-bpp", "8", colours=256); files.append(("nb_8", "same"))
netpbm("nb_24", "-bpp", "24", colours=0); files.append(("nb_24", "same"))
netpbm("nb_os2", "-os2", "-bpp", "4", colours=16); files.append(("nb_os2", "same"))
# PIL writes RGBA as 32 bits without bit fields, the fourth byte alpha;
# its own reader takes that byte as padding, so the reference is what was
# written.
src.save(out + "/pil_32.bmp"); files.append(("pil_32", "same"))

def offset(name):
    with open(out + "/" + name + ".bmp", "rb") as f:
        return int.from_bytes(f.read(14)[10:14], "little")

def bmptopnm_rgb(name):
    with open(out + "/" + name + ".bmp", "rb") as f:
        ppm = subprocess.run(["bmptopnm"], stdin=f, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             check=True).stdout
    with open(out + "/" + name + ".pnm", "wb") as f:
        f.write(ppm)
    return Image.open(out + "/" + name + ".pnm").convert("RGB").tobytes()

for name, at in (("im2_core", 26), ("im2_core1", 32)):
    assert offset(name) == at, "%s: pixel data at %d" % (name, offset(name))
    assert bmptopnm_rgb(name) == Image.open(out + "/" + name + ".bmp").convert("RGB").tobytes(), name

for name, expect in files:
    if expect != "refused":
        if name == "pil_32":
            ref = src
        else:
            ref = Image.open(out + "/" + name + ".bmp")
            ref.load()
            ref = ref.convert("RGBA")
        with open(out + "/" + name + ".rgba", "wb") as f:
            f.write(b"%d %d\n" % ref.size + ref.tobytes())
    print(name, expect)
