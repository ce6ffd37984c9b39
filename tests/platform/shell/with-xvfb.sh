#!/bin/sh
# Runs a command against a private Xvfb display. Xvfb picks a free display number itself
# (-displayfd), so tests running in parallel never race for one.
dir=$(mktemp -d) || exit 1
Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$dir"' EXIT
# Xvfb writes its display number once it is ready; the wait ends on that or on Xvfb's exit.
# The count (60 s) only ends a start that hangs, far beyond a start on a busy machine.
i=0
while [ ! -s "$dir/display" ]; do
    i=$((i + 1))
    if [ $i -gt 1200 ] || ! kill -0 $xvfb 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$dir/log" >&2
        exit 1
    fi
    sleep 0.05
done
DISPLAY=":$(head -n1 "$dir/display")" "$@"
