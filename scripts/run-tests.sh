#!/usr/bin/env bash
# Runs the test tiers: host (CTest), page (node --test + jsdom), browser
# (Chromium), desktop (the real program under Xvfb).
#   scripts/run-tests.sh [native|page|browser|desktop]...
# With cores to spare (four or more, under half of them running other work) the browser and
# desktop tiers run beside the host and page tiers (PENDYX_TEST_LANES=1 runs
# one tier at a time, PENDYX_TEST_LANES=3 the lanes whatever the load). Each tier writes
# its own log under build/test-logs/ (PENDYX_TEST_LOGS); the logs are printed
# whole, in tier order, and the closing lines give each tier's time, tests,
# passes and failures, and the slowest files and tests of the run. A failure
# in any tier fails the run. PENDYX_TIMEOUT_SCALE multiplies the time-outs.
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
LOGS=${PENDYX_TEST_LOGS:-$BUILD_DIR/test-logs}
CORES=$(nproc)
SCALE=${PENDYX_TIMEOUT_SCALE:-1}
tiers=("$@")
[ ${#tiers[@]} -gt 0 ] || tiers=(native page browser desktop)
for tier in "${tiers[@]}"; do
  case "$tier" in native|page|browser|desktop) ;; *) echo "unknown tier $tier" >&2; exit 2 ;; esac
done

mkdir -p "$LOGS"
for tier in "${tiers[@]}"; do rm -rf "$LOGS/$tier.log" "$LOGS/$tier.jsonl" "$LOGS/$tier.status" "$LOGS/$tier.files"; done

has_tests() { compgen -G "$1/*.test.js" >/dev/null; }
# A folder's test files, the largest first: a long file started last runs
# on alone at the end of its tier, with a core idle. (node --test sorts the
# files it is given by name: only the desktop tier's own lanes follow this.)
largest_first() { ls -S "$1"/*.test.js; }
# Minutes, scaled, as milliseconds: a file that runs longer has hung.
file_timeout() { awk -v m="$1" -v s="$SCALE" 'BEGIN { printf "%d", m * 60000 * s }'; }
now() { date +%s.%N; }

# node --test over one folder or file list, with the timing reporter beside TAP.
# No --test-force-exit: node 20 takes a test still adding subtests for
# finished and ends its file there, reporting the rest of it as never there.
# A file that leaves the process running fails at its time-out instead.
node_tests() {
  local tier=$1 jobs=$2 minutes=$3; shift 3
  node --test --test-concurrency="$jobs" --test-timeout="$(file_timeout "$minutes")" \
    --test-reporter=tap --test-reporter-destination=stdout \
    --test-reporter=./scripts/test-times.mjs --test-reporter-destination="$LOGS/$tier.jsonl.part" "$@"
  local rc=$?
  cat "$LOGS/$tier.jsonl.part" >>"$LOGS/$tier.jsonl" 2>/dev/null
  rm -f "$LOGS/$tier.jsonl.part"
  return $rc
}

# One Chromium for the whole browser tier; test files open contexts in it.
chromium_pid=
start_shared_chromium() {
  local file="$LOGS/chromium.endpoint"
  rm -f "$file"
  node scripts/shared-chromium.js "$file" &
  chromium_pid=$!
  local limit=$(( $(file_timeout 3) / 100 ))
  for ((i = 0; i < limit; i++)); do
    [ -s "$file" ] && { export PENDYX_CHROMIUM_ENDPOINT; PENDYX_CHROMIUM_ENDPOINT=$(cat "$file"); return 0; }
    kill -0 "$chromium_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "(the shared Chromium did not start: each test file launches its own)"
  stop_shared_chromium
}
stop_shared_chromium() {
  [ -n "$chromium_pid" ] || return 0
  kill "$chromium_pid" 2>/dev/null
  wait "$chromium_pid" 2>/dev/null
  chromium_pid=
  unset PENDYX_CHROMIUM_ENDPOINT
}

# Desktop files: one at a time under one display, or `jobs` at a time, each
# under a display of its own; their logs are joined in file order.
desktop_tests() {
  local jobs=$1 timeout dir="$LOGS/desktop.files"
  timeout=$(file_timeout 20)
  if [ "$jobs" -le 1 ]; then
    scripts/with-display.sh node --test --test-concurrency=1 --test-timeout="$timeout" \
      --test-reporter=tap --test-reporter-destination=stdout \
      --test-reporter=./scripts/test-times.mjs --test-reporter-destination="$LOGS/desktop.jsonl" tests/desktop/
    return $?
  fi
  mkdir -p "$dir"
  local files=(tests/desktop/*.test.js)
  largest_first tests/desktop | xargs -P "$jobs" -I{} bash -c '
    name=$(basename "$1" .test.js)
    scripts/with-display.sh node --test --test-timeout="$2" \
      --test-reporter=tap --test-reporter-destination=stdout \
      --test-reporter=./scripts/test-times.mjs --test-reporter-destination="$3/$name.jsonl" "$1" >"$3/$name.log" 2>&1
    echo $? >"$3/$name.rc"' _ {} "$timeout" "$dir"
  local rc=0 f name
  for f in "${files[@]}"; do
    name=$(basename "$f" .test.js)
    echo "# file: $f"
    cat "$dir/$name.log" 2>/dev/null
    cat "$dir/$name.jsonl" >>"$LOGS/desktop.jsonl" 2>/dev/null
    [ "$(cat "$dir/$name.rc" 2>/dev/null)" = 0 ] || { echo "# FAILED: $f"; rc=1; }
  done
  return $rc
}

# Lanes: the host and page tiers (short, every core busy), then the browser
# and the desktop tier, each beside the others when there are cores to spare.
# Spare means at least four cores, and under half of them running other
# work now: on a machine others keep busy, more lanes only slow every one.
# The load average would still count the build that ran just before, so the
# processes running now are counted instead, the median of five looks.
busy_now() {
  local i n=()
  for i in 1 2 3 4 5; do
    n+=("$(awk '/^procs_running/ { print $2 - 1 }' /proc/stat 2>/dev/null || echo 0)")
    sleep 0.2
  done
  printf '%s\n' "${n[@]}" | sort -n | sed -n 3p
}
load=$(busy_now)
spare=$(awk -v l="${load:-0}" -v c="$CORES" 'BEGIN { print (c >= 4 && l < c / 2) ? 1 : 0 }')
lanes=${PENDYX_TEST_LANES:-$([ "$spare" = 1 ] && echo 3 || echo 1)}
# A browser file keeps two cores or more busy while it runs (its test
# process, its pages' renderers, the browser's own threads): more files than
# half the cores at once only slow each one down and stretch its waits. A
# desktop file far less: it mostly waits for the program (half of two cores
# stays idle with one file at a time), but each one is a display, a bus and a
# web engine of its own.
page_jobs=$CORES
browser_jobs=$(( CORES / 2 ))
desktop_jobs=$(( CORES / 4 ))
[ "$browser_jobs" -ge 2 ] || browser_jobs=2
[ "$desktop_jobs" -ge 2 ] || desktop_jobs=2

# Runs one tier into its log; leaves "<exit code> <seconds>" in its status file.
run_tier() {
  local tier=$1 start rc=0
  start=$(now)
  case "$tier" in
    native)
      if [ -f "$BUILD_DIR/CTestTestfile.cmake" ]; then
        ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$CORES" || rc=1
      else echo "(no host tests yet)"; fi ;;
    page)
      if has_tests tests/page; then node_tests page "$page_jobs" 10 tests/page/ || rc=1
      else echo "(no page tests yet)"; fi ;;
    browser)
      if has_tests tests/browser; then
        start_shared_chromium
        node_tests browser "$browser_jobs" 15 tests/browser/ || rc=1
        stop_shared_chromium
      else echo "(no browser tests yet)"; fi ;;
    desktop)
      if has_tests tests/desktop; then desktop_tests "$desktop_jobs" || rc=1
      else echo "(no desktop tests yet)"; fi ;;
  esac
  echo "$rc $(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }')" >"$LOGS/$tier.status"
  return $rc
}

run_start=$(now)
if [ "$lanes" -le 1 ]; then
  for tier in "${tiers[@]}"; do
    echo "== $tier tests"
    run_tier "$tier" 2>&1 | tee "$LOGS/$tier.log"
  done
else
  echo "== running ${tiers[*]} on $CORES cores in up to $lanes lanes; logs in $LOGS/"
  lane() { for tier in "$@"; do run_tier "$tier" >"$LOGS/$tier.log" 2>&1; done; }
  pids=() first=() rest=()
  for tier in "${tiers[@]}"; do
    case "$tier" in native|page) first+=("$tier") ;; *) rest+=("$tier") ;; esac
  done
  [ ${#first[@]} -gt 0 ] && { lane "${first[@]}" & pids+=($!); }
  for tier in "${rest[@]}"; do lane "$tier" & pids+=($!); done
  # Each log whole, in tier order, as soon as it and those before it are done.
  for tier in "${tiers[@]}"; do
    while [ ! -f "$LOGS/$tier.status" ] && jobs -r | grep -q .; do sleep 1; done
    echo "== $tier tests"
    cat "$LOGS/$tier.log" 2>/dev/null
  done
  wait "${pids[@]}"
fi

status=0
for tier in "${tiers[@]}"; do
  [ "$(cut -d' ' -f1 "$LOGS/$tier.status" 2>/dev/null)" = 0 ] || status=1
done
node scripts/test-summary.js "$LOGS" "${tiers[@]}"
echo "all      $(awk -v a="$run_start" -v b="$(now)" 'BEGIN { printf "%7.1f s", b - a }')  on $CORES cores, $lanes lane(s): $([ $status = 0 ] && echo ok || echo FAILED)"
exit $status
