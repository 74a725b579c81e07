#!/bin/bash
# Fails when a built program needs a shared library other than libX11,
# zlib, libc, libm, pthreads and libdl.
set -euo pipefail
allowed='^(libX11\.so\.6|libz\.so\.1|libc\.so\.6|libm\.so\.6|libpthread\.so\.0|libdl\.so\.2|ld-linux\.so\.2|ld-linux-x86-64\.so\.2)$'
status=0
for prog in "$@"; do
    needed=$(readelf -d "$prog" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    for lib in $needed; do
        if ! [[ $lib =~ $allowed ]]; then
            echo "check-needed: $prog needs $lib" >&2
            status=1
        fi
    done
    echo "check-needed: $prog: $(echo $needed)"
done
exit $status
