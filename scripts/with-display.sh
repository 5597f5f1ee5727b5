#!/usr/bin/env bash
# Runs a command under a private Xvfb display with openbox and a private D-Bus session.
set -euo pipefail
if [ -n "${PENDYX_TEST_DISPLAY_READY:-}" ]; then exec "$@"; fi
num=$(( 90 + RANDOM % 400 ))
while [ -e "/tmp/.X11-unix/X$num" ] || [ -e "/tmp/.X$num-lock" ]; do num=$((num + 1)); done
Xvfb ":$num" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$num" ] && break; sleep 0.05; done
export DISPLAY=":$num" PENDYX_TEST_DISPLAY_READY=1
unset WAYLAND_DISPLAY
# Not exec: the trap above must still stop Xvfb when the command ends.
set +e
dbus-run-session -- bash -c '
  openbox >/dev/null 2>&1 & ob=$!
  for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.05; done
  "$@"; rc=$?
  kill $ob 2>/dev/null
  exit $rc' bash "$@"
exit $?
