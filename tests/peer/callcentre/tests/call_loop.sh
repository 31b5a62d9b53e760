#!/usr/bin/env bash
# The whole call through the programs as scripts/run starts them (the
# program call test), run again and again, each run under an X server of its
# own, keeping both sides' traces of every run: the desktop's trace.txt, the
# call centre's demo/callcentre.log, scripts/run's run.out and run.err.
#   call_loop.sh [-n runs] [-o folder] [build folder]
# Defaults: 50 runs, folder call_loop.<date> in the build folder, build/.
# Run i keeps its files in <folder>/<i>/; the folder's summary.txt says how
# each run ended. Exits 1 when any run failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../../.." && pwd)
runs=50
out=
while getopts "n:o:" opt; do
  case $opt in
  n) runs=$OPTARG ;;
  o) out=$OPTARG ;;
  *) sed -n '2,9p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=$(cd "${1:-$repo/build}" && pwd)
test=$build/seatdesk/ui/shell/ui_program_call_wx_test
[[ -x $test ]] || { echo "call_loop.sh: no $test (cmake --build $build --target ui_program_call_wx_test)" >&2; exit 2; }
out=${out:-$build/call_loop.$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out"
out=$(cd "$out" && pwd)
failed=0
for ((i = 1; i <= runs; ++i)); do
  mkdir -p "$out/$i"
  start=$(date +%s)
  SEATDESK_CALL_KEEP_DIR=$out/$i "$repo/cmake/xvfb-exec" "$test" \
    --gtest_filter='ProgramCallTest.AWholeCallThroughTheDesktopAsScriptsRunStartsIt' >"$out/$i/test.out" 2>&1
  status=$?
  verdict=passed
  if ((status != 0)); then
    verdict="FAILED ($status)"
    failed=$((failed + 1))
  fi
  echo "run $i: $verdict in $(($(date +%s) - start)) s, files in $out/$i" | tee -a "$out/summary.txt"
done
echo "$((runs - failed)) of $runs runs passed; $out/summary.txt" | tee -a "$out/summary.txt"
((failed == 0))
