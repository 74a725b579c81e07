# TGA, PNM and XPM against the gdk-pixbuf loaders that bmp.cmake finds; PCX against netpbm's pcxtoppm
# run as a program.
set(bench_peer_pict_formats_FOUND ${bench_peer_bmp_FOUND})
if(bench_peer_pict_formats_FOUND)
  set(bench_peer_pict_formats_INCLUDE "")
  set(bench_peer_pict_formats_LIBS PkgConfig::GDKPIXBUF)
endif()
