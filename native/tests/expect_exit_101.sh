#!/bin/sh
# Starts the program without any display and expects exit 101 with a report.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$dir" LOCALAPPDATA="$dir/local" "$1" 2>"$dir/err" >/dev/null
rc=$?
cat "$dir/err"
[ "$rc" -eq 101 ] || { echo "exit code $rc, expected 101"; exit 1; }
grep -q "error while building the application" "$dir/err" || { echo "no report on stderr"; exit 1; }
[ -d "$dir/local/Halvorn.Inc/Pendyx/data" ] || { echo "the data folder was not prepared first"; exit 1; }
