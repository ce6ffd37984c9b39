#!/bin/sh
# Starts a program on the current display, waits for its viewable window named "quillark",
# prints "WINDOW <width>x<height>" and "ICON _NET_WM_ICON(CARDINAL) <icon width>x<icon height>", then ends the program.
# GTK also creates a small unmapped leader window under the program's name: it is skipped.
# The wait ends when the window shows or the program exits; the count (120 s) only ends a
# program that hangs without a window, far beyond a start on a busy machine.
"$@" &
app=$!
for _ in $(seq 1 1200); do
    if ! kill -0 $app 2>/dev/null; then
        break
    fi
    for id in $(xwininfo -root -tree 2>/dev/null | awk '/"quillark": \(/ {print $1}'); do
        info=$(xwininfo -id "$id")
        if echo "$info" | grep -q IsViewable; then
            echo "WINDOW $(echo "$info" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')"
            echo "ICON $(xprop -id "$id" -f _NET_WM_ICON 32c ' $0x$1' _NET_WM_ICON)"
            kill $app
            wait $app
            exit 0
        fi
    done
    sleep 0.1
done
echo "no window appeared" >&2
kill $app
wait $app
exit 1
