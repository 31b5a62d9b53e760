#!/usr/bin/env bash
# A package found through pkg-config gives its users the same folders and
# options on every configure, so a re-configure rebuilds nothing; and the
# script engine's headers stay reachable as a system folder.
#   pkg_config_test.sh <source folder>
set -euo pipefail
repo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
cmake -S "$repo/cmake/tests/pkg_config_project" -B "$work/build" >"$work/first.log" 2>&1 || fail "configure: $(cat "$work/first.log")"
cp "$work/build/usage.txt" "$work/first.txt"
cmake -S "$repo/cmake/tests/pkg_config_project" -B "$work/build" >"$work/second.log" 2>&1 || fail "re-configure: $(cat "$work/second.log")"
if ! cmp -s "$work/first.txt" "$work/build/usage.txt"; then
  fail "the re-configure changed the target: $(cat "$work/first.txt") then $(cat "$work/build/usage.txt")"
fi
dirs=$(sed -n 's/^folders=//p' "$work/first.txt")
[[ -f "${dirs%%;*}/jsapi.h" ]] || fail "the engine's headers are not in its folders: $(cat "$work/first.txt")"
grep -q "^options=$" "$work/first.txt" || fail "the engine's folder came as an option: $(cat "$work/first.txt")"
echo "pkg-config targets: stable"
