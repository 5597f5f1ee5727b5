#!/usr/bin/env bash
# Runs a command under a private Xvfb display with openbox and a private D-Bus session.
set -euo pipefail
if [ -n "${PENDYX_TEST_DISPLAY_READY:-}" ]; then exec "$@"; fi
# Generous waits: on a loaded machine the display and the window manager can
# take many seconds to come up (PENDYX_TIMEOUT_SCALE multiplies the limit).
# Each wait ends as soon as its condition holds.
ready_timeout=${PENDYX_DISPLAY_TIMEOUT:-$(awk -v s="${PENDYX_TIMEOUT_SCALE:-1}" 'BEGIN { printf "%d", 60 * s }')}
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Xvfb picks a free display number itself (its lock files settle races
# between runs) and writes it to fd 3 once it accepts clients.
: >"$work/display"
# No key repeat: on a loaded machine the key release a test sends can come
# later than the repeat delay, and the held key would type itself again.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -ardelay 60000 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
num=
for _ in $(seq 1 $((ready_timeout * 10))); do
  num=$(tr -dc '0-9' <"$work/display")
  [ -n "$num" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { xvfb_pid=; echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -n "$num" ] || { echo "Xvfb did not come up within ${ready_timeout}s" >&2; exit 1; }
export DISPLAY=":$num" PENDYX_TEST_DISPLAY_READY=1 PENDYX_DISPLAY_TIMEOUT="$ready_timeout"
# Services the session bus starts on demand inherit this: no accessibility bus.
export NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY
# Not exec: the trap above must still stop Xvfb when the command ends.
set +e
# openbox has been seen to end at once now and then when several displays
# start together: it is started again, up to three times, and what it said
# is shown if it never comes up.
export PENDYX_WM_LOG="$work/openbox.log"
dbus-run-session -- bash -c '
  up=
  for try in 1 2 3; do
    openbox >"$PENDYX_WM_LOG" 2>&1 & ob=$!
    for _ in $(seq 1 $((PENDYX_DISPLAY_TIMEOUT * 10))); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && { up=1; break; }
      kill -0 $ob 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$up" ] && break
    kill $ob 2>/dev/null; wait $ob 2>/dev/null
  done
  [ -n "$up" ] || { echo "openbox did not start on $DISPLAY:" >&2; cat "$PENDYX_WM_LOG" >&2; exit 1; }
  "$@"; rc=$?
  kill $ob 2>/dev/null
  exit $rc' bash "$@"
exit $?
