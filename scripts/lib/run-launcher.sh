#!/usr/bin/env bash
# Starts the built launcher. With a real server configuration (save/setting.json beside the built
# launcher) it runs as it is. Otherwise it runs a demo: local HTTPS servers with a generated game,
# and a demo launcher folder whose setting.json points at them. Without a display it starts Xvfb.
#   scripts/lib/run-launcher.sh [launcher arguments...]
# Environment: QM_BUILD_DIR (default build), QM_DEMO_DIR (default $QM_BUILD_DIR/demo).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"
launcher="$build/Launcher/app/launcher"
[ -x "$launcher" ] || { echo "No launcher at $launcher; build it first." >&2; exit 1; }

server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if declare -F stop_xvfb >/dev/null; then stop_xvfb; fi
}
trap cleanup EXIT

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

demo="${QM_DEMO_DIR:-$build/demo}"
app="$demo/launcher"
content="$demo/content"
mkdir -p "$app" "$demo/servers"
cp -f "$launcher" "$app/launcher"
if [ ! -f "$content/game/version_map.txt" ]; then
  rm -rf "$content"
  "$root/scripts/lib/make-demo-root.py" "$content"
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
"$root/scripts/lib/write-demo-gate.py" "$description" "$content" "$app/save"
ca="$(/usr/bin/python3 -c 'import json,sys; print(json.loads(sys.argv[1])["ca"])' "$description")"

echo "Demo: launcher folder $app, content $content" >&2
QM_EXTRA_CA_FILE="$ca" "$app/launcher" "$@"
