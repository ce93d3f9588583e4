#!/usr/bin/env bash
# Starts the built launcher. With a real server configuration (save/setting.json beside the built
# launcher) it runs as it is. Otherwise it runs a demo: local HTTPS servers with a generated game
# in two versions, and a fresh demo launcher folder whose setting.json points at them. The demo
# presses the main button (qm-demo-press) so the launcher installs version 1, then switches the
# gate to version 2 and presses again so the launcher updates by patches; the launcher then runs
# until it is closed or Ctrl-C. Without a display it starts Xvfb.
#   scripts/lib/run-launcher.sh [launcher arguments...]
# Environment: QM_BUILD_DIR (default build), QM_DEMO_DIR (default $QM_BUILD_DIR/demo).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"
launcher="$build/Launcher/app/launcher"
[ -x "$launcher" ] || { echo "No launcher at $launcher; build it first." >&2; exit 1; }

server_pid=""
launcher_pid=""
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  if [ -n "$launcher_pid" ]; then
    kill "$launcher_pid" 2>/dev/null || true
    wait "$launcher_pid" 2>/dev/null || true
  fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if declare -F stop_xvfb >/dev/null; then stop_xvfb; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# Background jobs in process groups of their own: Ctrl-C reaches only this script, which then ends
# the launcher before the servers and the display it needs.
set -m

if [ -z "${DISPLAY:-}" ]; then
  # shellcheck source=scripts/lib/xvfb.sh
  source "$root/scripts/lib/xvfb.sh"
  start_xvfb
  echo "No display: running on Xvfb $DISPLAY" >&2
fi

if [ -f "$(dirname "$launcher")/save/setting.json" ]; then
  # Not exec: the Xvfb started above must be stopped when the launcher ends.
  "$launcher" "$@"
  exit
fi

press="$build/tools/demo-press/qm-demo-press"
patch_maker="$build/tools/patch-maker/qm-patch-maker"
for tool in "$press" "$patch_maker"; do
  [ -x "$tool" ] || { echo "No $tool; build the targets qm-demo-press and qm_patch_maker first." >&2; exit 1; }
done

demo="${QM_DEMO_DIR:-$build/demo}"
app="$demo/launcher"
content="$demo/content"
game="$app/Quellmarch Game"
# A fresh launcher folder each run, so the demo always starts with nothing installed.
rm -rf "$app" "$demo/servers"
mkdir -p "$app" "$demo/servers"
cp -f "$launcher" "$app/launcher"
# The game guard lives beside the launcher: it keeps a game under a runner (wine) visible.
cp -f "$(dirname "$launcher")/qm-game-guard" "$app/qm-game-guard"
if [ ! -f "$content/game2/patchs/10077_0_1/patch_list.txt" ]; then
  rm -rf "$content"
  "$root/scripts/lib/make-demo-root.py" "$content" "$patch_maker"
fi

# The servers print one JSON line when they listen; read it through a pipe.
fifo="$demo/servers/ready"
rm -f "$fifo"
mkfifo "$fifo"
"$root/testing/servers/serve-demo" "$content" "$demo/servers" >"$fifo" 2>"$demo/servers/serve.log" &
server_pid=$!
description=""
read -r -t 60 description <"$fifo" || true
rm -f "$fifo"
[ -n "$description" ] || { echo "The demo servers did not start; see $demo/servers/serve.log" >&2; exit 1; }
"$root/scripts/lib/write-demo-gate.py" "$description" "$content" "$app/save" game
ca="$(/usr/bin/python3 -c 'import json,sys; print(json.loads(sys.argv[1])["ca"])' "$description")"
requests="$demo/servers/nginx.log"

echo "Demo: launcher folder $app, content $content" >&2
QM_EXTRA_CA_FILE="$ca" "$app/launcher" "$@" &
launcher_pid=$!

say() { echo "demo: $*" >&2; }
installed_version() {
  /usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["version"])' \
    "$game/version_map.txt" 2>/dev/null || true
}
# Waits until the installed game's map names version $1, printing progress; false on timeout or
# when the launcher has ended.
wait_for_version() {
  local want=$1 waited=0 version
  while kill -0 "$launcher_pid" 2>/dev/null; do
    version="$(installed_version)"
    if [ "$version" = "$want" ]; then return 0; fi
    if [ $((waited % 4)) -eq 0 ] && [ "$waited" -gt 0 ]; then
      say "  ... $((waited / 2)) s, installed version ${version:-none}, $(du -sk "$game" 2>/dev/null | cut -f1 || echo 0) KiB in the game folder"
    fi
    if [ "$waited" -ge 240 ]; then return 1; fi
    sleep 0.5
    waited=$((waited + 1))
  done
  return 1
}
# The window refuses a check while the launcher's own check is still finishing, so the main button
# is pressed again, once a second, until the content server is asked for the game's map at $1.
press_until_requested() {
  local path=$1 before tries=0
  before=$(grep -c "\"path\":\"$path" "$requests" 2>/dev/null || true)
  until [ "$(grep -c "\"path\":\"$path" "$requests" 2>/dev/null || true)" -gt "${before:-0}" ]; do
    kill -0 "$launcher_pid" 2>/dev/null || return 1
    [ "$tries" -lt 30 ] || { say "the launcher did not start the check"; return 1; }
    "$press" 30 || return 1
    sleep 1
    tries=$((tries + 1))
  done
}
run_demo() {
  # Settled once the launcher has checked its own files on the content server.
  local waited=0
  until grep -q '/launcher/launcher_version_map.txt' "$requests" 2>/dev/null; do
    kill -0 "$launcher_pid" 2>/dev/null || return 1
    [ "$waited" -lt 120 ] || { say "the launcher did not contact the servers"; return 1; }
    sleep 0.5
    waited=$((waited + 1))
  done
  say "pressing the main button: install version 10077_0_1 into $game"
  press_until_requested /game/version_map.txt || return 1
  wait_for_version 10077_0_1 || { say "the install did not finish"; return 1; }
  say "installed version 10077_0_1 ($(find "$game" -type f | wc -l) files)"

  "$root/scripts/lib/write-demo-gate.py" "$description" "$content" "$app/save" game2
  say "the gate now offers version 10077_0_2; pressing the main button again: update"
  press_until_requested /game2/version_map.txt || return 1
  wait_for_version 10077_0_2 || { say "the update did not finish"; return 1; }
  local patches
  patches="$(grep -o '"path":"/game2/patchs/[^"]*\.patch"' "$requests" | sort -u | sed 's/"path":"//; s/"$//' || true)"
  say "updated to version 10077_0_2 by $(printf '%s\n' "$patches" | grep -c . || true) patches:"
  printf '%s\n' "$patches" | sed 's/^/demo:   /' >&2
  say "done; the launcher keeps running until you close it (or Ctrl-C)"
}
run_demo || say "the demo stopped early; logs in $app/save and $demo/servers"
status=0
wait "$launcher_pid" || status=$?
launcher_pid=""
exit "$status"
