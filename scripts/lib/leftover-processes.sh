# shellcheck shell=bash
# Finds processes a test run left behind. Sourced by the test scripts:
#   mark_test_processes            every process started from here on carries a marker
#   check_test_processes NAME      fails (listing and ending them) when any marked process is
#                                  still running NAME's suite after the grace period
# The marker is an environment variable: a test's X servers, window managers, servers, browsers
# and games all inherit it, whoever their parent is by now, and nothing else on the machine has
# it (other test runs carry their own).

mark_test_processes() {
  QM_TEST_RUN_MARK="qm-test-run-$$-$(date +%s%N)"
  export QM_TEST_RUN_MARK
}

# Prints the ids of the marked processes, other than this shell.
_marked_processes() {
  local dir pid entries entry
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    if [ "$pid" = "$$" ] || [ "$pid" = "$BASHPID" ]; then continue; fi
    entries=()
    { mapfile -t -d '' entries <"$dir/environ"; } 2>/dev/null || continue
    for entry in "${entries[@]}"; do
      if [ "$entry" = "QM_TEST_RUN_MARK=$QM_TEST_RUN_MARK" ]; then
        echo "$pid"
        break
      fi
    done
  done
}

check_test_processes() {
  local suite=$1 deadline=$((SECONDS + 5)) left pid
  # Processes that were told to end may take a moment to do so.
  while :; do
    left=$(_marked_processes)
    [ -n "$left" ] || return 0
    [ "$SECONDS" -lt "$deadline" ] || break
    sleep 0.2
  done
  echo "== $suite left $(echo "$left" | wc -l) process(es) running:" >&2
  for pid in $left; do
    echo "  $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
  done
  for pid in $left; do kill -KILL "$pid" 2>/dev/null || true; done
  return 1
}
