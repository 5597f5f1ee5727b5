#!/usr/bin/env bash
# Runs the test tiers in order: host (CTest), page (node --test + jsdom),
# browser (Chromium), desktop (the real program under Xvfb).
set -uo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
tiers=("$@")
[ ${#tiers[@]} -gt 0 ] || tiers=(native page browser desktop)

has_tests() { compgen -G "$1/*.test.js" >/dev/null || compgen -G "$1/**/*.test.js" >/dev/null; }

status=0
for tier in "${tiers[@]}"; do
  echo "== $tier tests"
  case "$tier" in
    native)
      if [ -f "$BUILD_DIR/CTestTestfile.cmake" ]; then
        ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" || status=1
      else echo "(no host tests yet)"; fi ;;
    page|browser)
      if has_tests "tests/$tier"; then
        node --test --test-concurrency="$([ "$tier" = page ] && echo 4 || echo 2)" "tests/$tier/" || status=1
      else echo "(no $tier tests yet)"; fi ;;
    desktop)
      if has_tests tests/desktop; then
        scripts/with-display.sh node --test --test-concurrency=1 tests/desktop/ || status=1
      else echo "(no desktop tests yet)"; fi ;;
    *) echo "unknown tier $tier" >&2; status=1 ;;
  esac
done
exit $status
