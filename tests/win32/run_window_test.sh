#!/usr/bin/env bash
# Runs the Windows build's window test (win32_window_test.exe) under Wine on a virtual display,
# and its test of the handlers on the fake toolkit (gui_fake_test.exe), with a large pair of
# workbooks for the cancelled run, and validates every report they leave.
#   run_window_test.sh WINDOWS_BUILD_DIR GEN_WORKBOOKS VALIDATOR
# Exits 77 (skipped), saying why, where there is no Windows build, no Wine or no Xvfb.
set -euo pipefail
windows_build=$1 gen_workbooks=$2 validator=$3
exe=$windows_build/bin/win32_window_test.exe
wine64=$(command -v wine64 || ls /usr/lib/wine/wine64 2>/dev/null || true)
skip() {
  echo "win32_window_test: skipped: $*"
  exit 77
}
[ -f "$exe" ] || skip "no $exe (cmake --preset windows && cmake --build --preset windows)"
[ -n "$wine64" ] || skip "no wine64 (apt-get install wine64)"
command -v xvfb-run >/dev/null || skip "no xvfb-run (apt-get install xvfb)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Far more rows than any buffer of the reader or the writer, so the run is still comparing when
# the test cancels it.
"$gen_workbooks" 100000 12 "$scratch/big" >/dev/null
mkdir -p "$scratch/out"
wine_path() { echo "Z:$1" | tr / '\\'; }

# A prefix of its own: a wineserver that the batch tool's tests started without a display would
# give this test's windows none.
export WINEPREFIX=$windows_build/wine-window WINEDEBUG=-all
export ROWLARK_WIN32_TEST_OUT=$(wine_path "$scratch/out")
export ROWLARK_WIN32_BIG_BOOKS=$(wine_path "$scratch/big")
export ROWLARK_EXAMPLES=$(wine_path "$(cd "$(dirname "$0")/../../examples" && pwd)")
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko installer prompts in a new prefix
xvfb-run -a -s "-screen 0 1280x1024x24" "$wine64" "$exe" 2>&1 | grep -v '^wine: Read access denied'
# The handlers on the fake toolkit too, when built: their reports are validated below as well.
fake=$windows_build/bin/gui_fake_test.exe
if [ -f "$fake" ]; then "$wine64" "$fake" 2>&1 | grep -v '^wine: Read access denied'; fi

mapfile -t reports < <(find "$scratch/out" -name '*.xlsx' -size +1k)
[ "${#reports[@]}" -gt 0 ] || { echo "win32_window_test: no report was left to validate" >&2; exit 1; }
if [ -x "$validator" ]; then
  "$validator" -q "${reports[@]}"
  echo "win32_window_test: ${#reports[@]} report(s) valid"
else
  echo "win32_window_test: no $validator: the reports are not validated"
fi
