#!/usr/bin/env bash
# scripts/run's plumbing, with a stand-in desktop: the local call centre starts
# and writes its overrides into the demo folder, the desktop runs with that
# folder and its own arguments, and the call centre stops (and takes its
# overrides back) when the desktop exits; without a display it says how to
# run instead; --no-local runs the desktop alone; a second run while one runs
# refuses with one line and touches nothing of the first.
#   run_script_test.sh <source folder> <build folder>
set -euo pipefail
repo=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.out; do echo "--- $f" >&2; cat "$f" >&2; done
  exit 1
}

stub=$work/desktop
cat >"$stub" <<'STUB'
#!/usr/bin/env bash
{
  echo "config=${XDG_CONFIG_HOME:-}"
  echo "documents=${XDG_DOCUMENTS_DIR:-}"
  echo "args=$*"
  cat "${XDG_CONFIG_HOME:-/nonexistent}/seatdesk/settings" 2>/dev/null || true
} >"$STUB_OUT"
# Stays up while the test holds the door open.
while [[ -e "${STUB_HOLD:-/nonexistent}" ]]; do sleep 0.05; done
exit 3
STUB
chmod +x "$stub"
export SEATDESK_RUN_NO_BUILD=1 SEATDESK_BUILD_DIR=$build SEATDESK_DEMO_DIR=$work/demo SEATDESK_DESKTOP=$stub
export STUB_OUT=$work/desktop.out
settings=$work/demo/config/seatdesk/settings
centre_pid() { sed -n 's/.*call centre running (pid \([0-9]*\)).*/\1/p' "$1"; }

# With a display.
status=0
DISPLAY=:99 "$repo/scripts/run" -o trace.txt >"$work/run.out" 2>&1 || status=$?
[[ $status == 3 ]] || fail "the desktop's exit status did not pass through ($status)"
grep -q "account demo, agent number 8001, password demo1234" "$work/run.out" || fail "no demo account printed"
grep -qx "config=$work/demo/config" "$STUB_OUT" || fail "XDG_CONFIG_HOME not in the demo folder"
grep -qx "documents=$work/demo/Documents" "$STUB_OUT" || fail "XDG_DOCUMENTS_DIR not in the demo folder"
grep -qx "args=-o trace.txt" "$STUB_OUT" || fail "the desktop's arguments were not passed on"
grep -qE "^RedirectServer=127\.0\.0\.1:[0-9]+$" "$STUB_OUT" || fail "no redirect server override"
grep -qE "^LoginServers=127\.0\.0\.1:[0-9]+$" "$STUB_OUT" || fail "no login server override"
pid=$(centre_pid "$work/run.out")
[[ -n $pid ]] || fail "no call centre pid printed"
! kill -0 "$pid" 2>/dev/null || fail "the call centre outlived the desktop"
grep -q "seatdesk-callcentre: stopped" "$work/demo/callcentre.log" || fail "the call centre did not stop cleanly"
! grep -qE "RedirectServer|LoginServers" "$settings" 2>/dev/null || fail "the overrides outlived the call centre"

# Without a display: one line on how to run, the call centre stopped, no desktop.
rm -f "$STUB_OUT"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$repo/scripts/run" >"$work/headless.out" 2>&1 || status=$?
[[ $status != 0 ]] || fail "a run without a display succeeded"
[[ $(grep -c "xvfb-run" "$work/headless.out") == 1 ]] || fail "no single line on how to run"
[[ ! -e $STUB_OUT ]] || fail "the desktop ran without a display"
pid=$(centre_pid "$work/headless.out")
[[ -n $pid ]] && ! kill -0 "$pid" 2>/dev/null || fail "the call centre outlived a run without a display"

# The desktop alone.
status=0
DISPLAY=:99 XDG_CONFIG_HOME=$work/own "$repo/scripts/run" --no-local -s x >"$work/alone.out" 2>&1 || status=$?
[[ $status == 3 ]] || fail "--no-local: exit status $status"
grep -qx "config=$work/own" "$STUB_OUT" || fail "--no-local changed the desktop's settings folder"
grep -qx "args=-s x" "$STUB_OUT" || fail "--no-local: arguments not passed on"
! grep -q "call centre" "$work/alone.out" || fail "--no-local started the call centre"
# A second run while the first one's desktop is up: one line naming the
# running one, no second call centre, the first one's log left alone.
export STUB_HOLD=$work/hold
touch "$STUB_HOLD"
rm -f "$STUB_OUT"
DISPLAY=:99 "$repo/scripts/run" >"$work/first.out" 2>&1 &
first=$!
for _ in $(seq 600); do [[ -s $STUB_OUT ]] && break; sleep 0.05; done
[[ -s $STUB_OUT ]] || { rm -f "$STUB_HOLD"; fail "the first run's desktop did not start"; }
log_before=$(cat "$work/demo/callcentre.log")
DISPLAY=:99 "$repo/scripts/run" >"$work/second.out" 2>"$work/second.err" &
second=$!
for _ in $(seq 600); do kill -0 "$second" 2>/dev/null || break; sleep 0.05; done
rm -f "$STUB_HOLD"
status=0
wait "$second" || status=$?
wait "$first" || true
[[ $status != 0 && $status != 3 ]] || fail "a second run started beside the first ($status)"
[[ $(wc -l <"$work/second.err") == 1 ]] || fail "the refusal is not one line"
grep -q "already running (pid $first, lock $work/demo/run.lock)" "$work/second.err" || fail "the refusal does not name the running one"
! grep -q "call centre" "$work/second.out" || fail "a second call centre started"
[[ $(head -c ${#log_before} "$work/demo/callcentre.log") == "$log_before" ]] || fail "the second run touched the first one's log"
# The first run's end frees the demo folder.
status=0
DISPLAY=:99 "$repo/scripts/run" >"$work/third.out" 2>&1 || status=$?
[[ $status == 3 ]] || fail "a run after the first had ended refused ($status)"
echo "scripts/run plumbing: ok"
