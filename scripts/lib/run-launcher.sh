#!/usr/bin/env bash
# Starts the built launcher. With a real server configuration (save/setting.json beside the built
# launcher) it runs as it is. Otherwise it runs a demo: local HTTPS servers with a generated game
# in two versions, and a fresh demo launcher folder whose setting.json points at them.
#
# The demo's game is the stand-in game (Launcher/game/fake_game, a native program, started through
# the system's program loader: a downloaded file is not executable) unless QLM_GAME_RUNNER or
# QM_DEMO_GAME_PROGRAM name another. On a display you use the launcher yourself: click DOWNLOAD to
# install version 10077_0_1; the stand-in game then starts (its green window, and its balloon
# where the desktop shows notifications) and ends by itself after a while or when its window is
# closed. Then run scripts/demo-next-version in another terminal (or press Enter here) to offer
# 10077_0_2; the launcher checks again and updates the game by patches. While the game runs the
# launcher holds that update back; once it has ended, Enter here has the launcher check again.
# scripts/demo-next-version --predownload offers 10077_0_2 for pre-download first. Without a
# display (or with QM_DEMO_AUTOPRESS=1) nobody can click, so the script starts Xvfb and drives the
# steps itself with qm-demo-press. The launcher runs until it is closed or Ctrl-C.
#   scripts/lib/run-launcher.sh [launcher arguments...]
# Environment: QM_BUILD_DIR (default build), QM_DEMO_DIR (default $QM_BUILD_DIR/demo); for the
# stand-in game QLM_FAKE_GAME_BALLOON and QLM_FAKE_GAME_EXIT_AFTER_MS (see its source) and
# QLM_FAKE_GAME_LOG (default $QM_DEMO_DIR/servers/game.log).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${QM_BUILD_DIR:-$root/build}"
launcher="$build/Launcher/app/launcher"
[ -x "$launcher" ] || { echo "No launcher at $launcher; build it first." >&2; exit 1; }

server_pid=""
launcher_pid=""
notifier_pid=""
bus_pid=""
bus=""
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  if [ -n "$launcher_pid" ]; then
    kill "$launcher_pid" 2>/dev/null || true
    wait "$launcher_pid" 2>/dev/null || true
  fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  if [ -n "$notifier_pid" ]; then kill "$notifier_pid" 2>/dev/null || true; wait "$notifier_pid" 2>/dev/null || true; fi
  if [ -n "$bus_pid" ]; then kill "$bus_pid" 2>/dev/null || true; fi
  if [ -n "$bus" ]; then rm -rf "$bus"; fi
  if [ -n "${session_record:-}" ]; then rm -f "$session_record"; fi
  if declare -F stop_xvfb >/dev/null; then stop_xvfb; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# Background jobs in process groups of their own: Ctrl-C reaches only this script, which then ends
# the launcher before the servers and the display it needs.
set -m

autopress="${QM_DEMO_AUTOPRESS:-0}"
if [ -z "${DISPLAY:-}" ]; then
  # shellcheck source=scripts/lib/xvfb.sh
  source "$root/scripts/lib/xvfb.sh"
  start_xvfb
  autopress=1
  echo "No display: running on Xvfb $DISPLAY; the demo presses the buttons itself" >&2
  # A session bus of its own with a notification server on that display, so that the game's
  # balloon shows as on a player's desktop.
  if command -v dbus-daemon >/dev/null && command -v dunst >/dev/null; then
    bus="$(mktemp -d "${TMPDIR:-/tmp}/qm-demo-bus-XXXXXX")"
    if dbus-daemon --session --fork --address="unix:path=$bus/socket" --print-pid=3 \
        3>"$bus/pid" >/dev/null 2>&1; then
      bus_pid="$(cat "$bus/pid")"
      export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus/socket"
      dunst >"$bus/dunst.log" 2>&1 &
      notifier_pid=$!
    fi
  fi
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
# The game's bridge into a wine prefix (built where MinGW-w64 is installed) ships beside the guard,
# which starts it only for a game that is a Windows program (the demo's own game is not).
if [ -f "$(dirname "$launcher")/qm-game-bridge.exe" ]; then
  cp -f "$(dirname "$launcher")/qm-game-bridge.exe" "$app/qm-game-bridge.exe"
fi
# The embedded browser starts when its runtime folder is there (the system's Chromium headless
# shell); it shows the demo's news page in the page area.
mkdir -p "$app/cef"
# QM_DEMO_GAME_PROGRAM: a program to serve as the game's "DRUV.exe" (the Windows stand-in, for a
# run under wine); the content is made afresh for it. Without it and without a runner, the game is
# the native stand-in: served without its symbols (a smaller download), and started through the
# program loader its header names, which runs a program whether or not it may be executed.
native_game=0
if [ -z "${QLM_GAME_RUNNER:-}" ] && [ -z "${QM_DEMO_GAME_PROGRAM:-}" ]; then
  stand_in="$build/Launcher/game/qm_fake_game"
  [ -x "$stand_in" ] || { echo "No $stand_in; build the target qm_fake_game first." >&2; exit 1; }
  mkdir -p "$demo/stand-in"
  strip -o "$demo/stand-in/DRUV.exe" "$stand_in" 2>/dev/null || cp -f "$stand_in" "$demo/stand-in/DRUV.exe"
  export QM_DEMO_GAME_PROGRAM="$demo/stand-in/DRUV.exe"
  native_game=1
fi
if [ -z "${QLM_GAME_RUNNER:-}" ] && [ -n "${QM_DEMO_GAME_PROGRAM:-}" ]; then
  loader="$("$root/scripts/lib/program-loader.py" "$QM_DEMO_GAME_PROGRAM")" ||
    { echo "$QM_DEMO_GAME_PROGRAM is no native program; name its runner in QLM_GAME_RUNNER." >&2; exit 1; }
  export QLM_GAME_RUNNER="$loader"
fi
if [ "$native_game" = 1 ]; then
  export QLM_FAKE_GAME_BALLOON="${QLM_FAKE_GAME_BALLOON-Quellmarch|The stand-in game is running: the launcher shows this balloon for it.|}"
  # A player closes the game; the stand-in ends by itself, sooner when nobody watches.
  if [ "$autopress" = 1 ]; then
    export QLM_FAKE_GAME_EXIT_AFTER_MS="${QLM_FAKE_GAME_EXIT_AFTER_MS-8000}"
  else
    export QLM_FAKE_GAME_EXIT_AFTER_MS="${QLM_FAKE_GAME_EXIT_AFTER_MS-45000}"
  fi
fi
export QLM_FAKE_GAME_LOG="${QLM_FAKE_GAME_LOG:-$demo/servers/game.log}"
if [ -n "${QM_DEMO_GAME_PROGRAM:-}" ] ||
   [ ! -f "$content/game2/patchs/10077_0_1/patch_list.txt" ] ||
   [ ! -f "$content/game2/DRUV_Data/StreamingAssets/voices.bank" ]; then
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
# What scripts/demo-next-version needs to offer the next version to this run.
printf '%s\n' "$description" >"$demo/servers/description.json"
printf '%s\n' "$content" >"$demo/servers/content-root"
# The display and the session bus the launcher runs on (the demo's own Xvfb and bus, where it
# started them), so that scripts/demo-next-version from another terminal reaches this launcher.
session_record="$demo/servers/session"
{
  printf 'DISPLAY=%s\n' "${DISPLAY:-}"
  printf 'DBUS_SESSION_BUS_ADDRESS=%s\n' "${DBUS_SESSION_BUS_ADDRESS:-}"
} >"$session_record"
ca="$(/usr/bin/python3 -c 'import json,sys; print(json.loads(sys.argv[1])["ca"])' "$description")"
requests="$demo/servers/nginx.log"

echo "Demo: launcher folder $app, content $content" >&2
# Its output goes to this terminal and to the demo's folder, where the demo's scripts read its
# answers (a check it refused because the game runs).
launcher_log="$demo/servers/launcher.log"
QM_EXTRA_CA_FILE="$ca" "$app/launcher" "$@" 2> >(tee "$launcher_log" >&2) &
launcher_pid=$!

say() { echo "demo: $*" >&2; }
# The game folder the launcher uses now (the player may pick another one), else the default.
game_folder() {
  /usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["gamePath"])' \
    "$app/save/EnvConfig.json" 2>/dev/null || echo "$game"
}
installed_version() {
  /usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["version"])' \
    "$(game_folder)/version_map.txt" 2>/dev/null || true
}
# Waits until the installed game's map names version $1, printing progress; false when the
# launcher has ended, or after two minutes when the script presses the buttons itself (a player
# takes the time they need).
wait_for_version() {
  local want=$1 waited=0 version size last=""
  while kill -0 "$launcher_pid" 2>/dev/null; do
    version="$(installed_version)"
    if [ "$version" = "$want" ]; then return 0; fi
    if [ $((waited % 4)) -eq 0 ] && [ "$waited" -gt 0 ]; then
      size="$(du -sk "$(game_folder)" 2>/dev/null | cut -f1 || echo 0)"
      if [ "$version/$size" != "$last" ]; then
        say "  ... $((waited / 2)) s, installed version ${version:-none}, ${size:-0} KiB in the game folder"
        last="$version/$size"
      fi
    fi
    if [ "$autopress" = 1 ] && [ "$waited" -ge 240 ]; then return 1; fi
    sleep 0.5
    waited=$((waited + 1))
  done
  return 1
}
# shellcheck source=scripts/lib/demo-press.sh
source "$root/scripts/lib/demo-press.sh"
demo_launcher_log="$launcher_log"
# The main button pressed until the content server is asked for the game's map at $1; $2
# (--start) starts the game after the check, as a click does.
press_main_button() {
  local status=0
  press_until_requested "$press" "$requests" "$1" "$launcher_pid" "${2:-}" || status=$?
  case $status in
    0) ;;
    3) say "the launcher says the game runs: it leaves its files alone (its notice says so)"; return 3 ;;
    *) say "the launcher did not start the check"; return 1 ;;
  esac
}
# Where nobody watches, the demo keeps pictures of its windows (each window's own contents, as xwd
# takes them) in $demo/screenshots/.
shot() {
  local window=$1 name=$2 folder="$demo/screenshots" tries=0
  if [ "$autopress" != 1 ] || [ -z "$window" ]; then return 0; fi
  mkdir -p "$folder"
  # Once two pictures a second apart agree: a page or a fade has settled.
  xwd -silent -id "$window" >"$folder/.last.xwd" 2>/dev/null || return 0
  while [ "$tries" -lt 10 ]; do
    sleep 1
    xwd -silent -id "$window" >"$folder/.now.xwd" 2>/dev/null || break
    cmp -s "$folder/.last.xwd" "$folder/.now.xwd" && break
    mv -f "$folder/.now.xwd" "$folder/.last.xwd"
    tries=$((tries + 1))
  done
  if convert "xwd:$folder/.last.xwd" "$folder/$name.png" 2>/dev/null; then
    say "screenshot: $folder/$name.png"
  fi
  rm -f "$folder/.last.xwd" "$folder/.now.xwd"
}
launcher_window() { xdotool search --onlyvisible --class '^Launcher$' 2>/dev/null | head -n 1 || true; }
balloon_window() { xdotool search --onlyvisible --class '^Dunst$' 2>/dev/null | head -n 1 || true; }
game_window() { sed -n 's/^window \([0-9]*\)$/\1/p' "$QLM_FAKE_GAME_LOG" 2>/dev/null | tail -n 1; }
# Whether a process of the game (the stand-in or its guard) still works in the game's folder.
game_running() {
  [ -n "$(game_processes)" ]
}
# The processes working in the game's folder, one "pid (name) state, parent ppid" a line. One
# find for all of them: a readlink for each process took most of a minute on a busy machine.
game_processes() {
  local folder process
  folder="$(cd "$(game_folder)" 2>/dev/null && pwd -P)" || return 0
  find /proc -mindepth 2 -maxdepth 2 -name cwd -printf '%h\t%l\n' 2>/dev/null |
    awk -F '\t' -v folder="$folder" '$2 == folder { print $1 }' |
    while read -r process; do
      awk '{ print $1, $2, $3 ", parent", $4 }' "$process/stat" 2>/dev/null
    done
}
# Logged by the stand-in game: $1 among its lines.
game_logged() { grep -q "^$1" "$QLM_FAKE_GAME_LOG" 2>/dev/null; }
# The stand-in game the install started: its window, its balloon, its end. The update waits for
# the end: a check while the game runs leaves its files alone.
watch_the_game() {
  local waited=0
  until game_logged window; do
    kill -0 "$launcher_pid" 2>/dev/null || return 1
    if [ "$autopress" = 1 ] && [ "$waited" -ge 120 ]; then
      say "the stand-in game did not show its window; the launcher's log is in its output"
      return 1
    fi
    if [ "$autopress" != 1 ] && [ "$waited" -ge 20 ]; then
      # An install started from the folder chooser does not start the game.
      say "START in the launcher starts the stand-in game"
      return 0
    fi
    sleep 0.5
    waited=$((waited + 1))
  done
  say "the stand-in game runs: its green window \"Quellmarch\" (the launcher steps aside meanwhile)"
  shot "$(game_window)" 02-stand-in-game
  waited=0
  while [ -n "${QLM_FAKE_GAME_BALLOON:-}" ] && ! game_logged balloon && [ "$waited" -lt 20 ]; do
    sleep 0.5
    waited=$((waited + 1))
  done
  if game_logged balloon; then
    say "it asked the launcher for a balloon: \"${QLM_FAKE_GAME_BALLOON%%|*}\" (a desktop notification)"
    if [ -n "$notifier_pid" ]; then
      waited=0
      until [ -n "$(balloon_window)" ] || [ "$waited" -ge 20 ]; do
        sleep 0.5
        waited=$((waited + 1))
      done
      shot "$(balloon_window)" 03-balloon
    fi
  fi
  if [ "$autopress" != 1 ]; then
    say "close the game's window (or wait: it ends by itself) to go on"
  fi
  waited=0
  while game_running; do
    kill -0 "$launcher_pid" 2>/dev/null || return 1
    sleep 0.5
    waited=$((waited + 1))
    # A game that does not end: what still works in its folder.
    [ "$waited" != 120 ] || say "the game's folder is still in use by: $(game_processes | paste -sd ';')"
  done
  say "the stand-in game has ended"
}
offer_next_version() {
  "$root/scripts/lib/write-demo-gate.py" "$description" "$content" "$app/save" game2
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
  if [ "$autopress" = 1 ]; then
    # The picture once the news page is in (it loads beside the check), or without it.
    waited=0
    until grep -q '"server": *"page"' "$demo/servers/python.log" 2>/dev/null || [ "$waited" -ge 40 ]; do
      sleep 0.5
      waited=$((waited + 1))
    done
    sleep 5
    shot "$(launcher_window)" 01-first-start
  fi
  if [ "$autopress" = 1 ] && [ "$native_game" = 1 ]; then
    say "pressing DOWNLOAD: install version 10077_0_1 into $game, then start the game"
    press_main_button /game/version_map.txt --start || return 1
  elif [ "$autopress" = 1 ]; then
    say "pressing the main button: install version 10077_0_1 into $game"
    press_main_button /game/version_map.txt || return 1
  else
    say "click DOWNLOAD in the launcher window to install version 10077_0_1 into $game"
    say "(the install folder can be changed first with the folder button beside its path)"
  fi
  wait_for_version 10077_0_1 || { say "the install did not finish"; return 1; }
  say "installed version 10077_0_1 ($(find "$(game_folder)" -type f | wc -l) files in $(game_folder))"
  if [ "$native_game" = 1 ]; then
    watch_the_game || return 1
  fi

  if [ "$autopress" = 1 ]; then
    offer_next_version
    say "the gate now offers version 10077_0_2; pressing the main button again: update"
    press_main_button /game2/version_map.txt || return 1
  else
    say "press Enter here (or run scripts/demo-next-version) to offer version 10077_0_2"
    local told=0 status
    # Until the game is at the next version: each Enter offers it (again) and has the launcher
    # check, as does scripts/demo-next-version. While the game runs the launcher holds the update
    # back; Enter once it has ended tries again.
    until [ "$(installed_version)" = 10077_0_2 ]; do
      kill -0 "$launcher_pid" 2>/dev/null || return 1
      if read -r -t 1 _; then
        if game_running; then
          say "waiting for the game to end first (close its window)"
          while game_running; do sleep 0.5; done
        fi
        offer_next_version
        say "the gate now offers version 10077_0_2; the launcher checks the game and updates"
        status=0
        press_main_button /game2/version_map.txt || status=$?
        if [ "$status" != 0 ]; then
          say "once the game has ended, press Enter here to have the launcher check again"
        fi
        told=1
      elif [ $? -le 128 ]; then
        sleep 1  # no terminal to read from: wait for scripts/demo-next-version
      fi
      # The offer made from another terminal: what Enter does from here, said once.
      if [ "$told" = 0 ] && grep -q '"DlcAddr": "[^"]*/game2/"' "$content/get/urls" 2>/dev/null; then
        say "the gate offers version 10077_0_2 (scripts/demo-next-version); if the launcher" \
            "holds the update back while the game runs, press Enter here once the game has ended"
        told=1
      fi
    done
  fi
  wait_for_version 10077_0_2 || { say "the update did not finish"; return 1; }
  local patches
  patches="$(grep -o '"path":"/game2/patchs/[^"]*\.patch"' "$requests" | sort -u | sed 's/"path":"//; s/"$//' || true)"
  say "updated to version 10077_0_2 by $(printf '%s\n' "$patches" | grep -c . || true) patches:"
  printf '%s\n' "$patches" | sed 's/^/demo:   /' >&2
  shot "$(launcher_window)" 04-updated
  say "done; the launcher keeps running until you close it (or Ctrl-C)"
}
run_demo || say "the demo stopped early; logs in $app/save and $demo/servers"
status=0
wait "$launcher_pid" || status=$?
launcher_pid=""
exit "$status"
