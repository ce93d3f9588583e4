# shellcheck shell=bash
# Sourced by the demo scripts. The window refuses a check while the launcher's own check is still
# finishing, so the main button is pressed (with qm-demo-press, $1) once a second until the content
# server's log ($2) shows a request for the game's map at $3. Fails after 30 presses, or at once
# when $4 names a launcher process that has ended. $5, --start, presses it as a click on DOWNLOAD
# or START does: the game starts after the check.
# With demo_launcher_log set (the launcher's output, which the demo keeps in its folder), the
# launcher's own answer counts too: a new line saying that the game runs (it then leaves the game's
# files alone and shows its notice) ends the presses with status 3.
#   press_until_requested PRESS REQUESTS_LOG PATH [LAUNCHER_PID [--start]]
demo_game_runs_line='the game runs: '
# How many times the launcher has said that the game runs.
launcher_refusals() {
  [ -n "${demo_launcher_log:-}" ] || { echo 0; return; }
  grep -cF "$demo_game_runs_line" "$demo_launcher_log" 2>/dev/null || true
}
press_until_requested() {
  local press=$1 requests=$2 path=$3 pid=${4:-} start=${5:-} before refused tries=0
  before=$(grep -c "\"path\":\"$path" "$requests" 2>/dev/null || true)
  refused=$(launcher_refusals)
  until [ "$(grep -c "\"path\":\"$path" "$requests" 2>/dev/null || true)" -gt "${before:-0}" ]; do
    [ "$(launcher_refusals)" -le "${refused:-0}" ] || return 3
    if [ -n "$pid" ]; then kill -0 "$pid" 2>/dev/null || return 1; fi
    [ "$tries" -lt 30 ] || return 1
    "$press" ${start:+"$start"} 30 || return 1
    sleep 1
    tries=$((tries + 1))
  done
}
