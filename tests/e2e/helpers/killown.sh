# kill_own PID...: signals each PID only while it is still a child of this
# shell. A background job that has ended may already be reaped, and under a
# busy run its number soon belongs to another test's process (an X server,
# say); a plain kill at cleanup would stop that one.
kill_own() {
    local p s
    for p in "$@"; do
        s=$(cat "/proc/$p/stat" 2>/dev/null) || continue
        s=${s##*) }
        # The fields after the name: state, then the parent's number.
        set -- $s
        [ "${2:-}" = "$$" ] && kill "$p" 2>/dev/null
    done
    return 0
}
