#!/usr/bin/env bash
# scripts/install-deps asks dpkg about every package in one query (one per package cost each start
# of scripts/run seconds), and installs exactly the ones that are not installed: those dpkg knows
# in another state and those it has never heard of. dpkg-query, apt-get and sudo are stand-ins that
# record how they were called.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${QM_TEST_TMP:-${TMPDIR:-/tmp}}/qm-install-deps-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# Known but removed (config files left), and unknown to dpkg: both are missing.
cat >"$work/bin/dpkg-query" <<'EOF_QUERY'
#!/usr/bin/env bash
echo "$*" >>"$QM_FAKE_LOG/dpkg-query"
status=0
for name in "${@:3}"; do
  case $name in
    lintian) echo "lintian deinstall ok config-files" ;;
    bsdiff) echo "dpkg-query: no packages found matching bsdiff" >&2; status=1 ;;
    *) echo "$name install ok installed" ;;
  esac
done
exit $status
EOF_QUERY
cat >"$work/bin/apt-get" <<'EOF_APT'
#!/usr/bin/env bash
echo "$*" >>"$QM_FAKE_LOG/apt-get"
EOF_APT
cat >"$work/bin/sudo" <<'EOF_SUDO'
#!/usr/bin/env bash
exec "$@"
EOF_SUDO
chmod +x "$work/bin/"*

status=0
fail() { echo "$*"; status=1; }
QM_FAKE_LOG=$work PATH="$work/bin:$PATH" "$source_dir/scripts/install-deps" >"$work/out" 2>&1 ||
  fail "install-deps failed: $(cat "$work/out")"
queries=$(wc -l <"$work/dpkg-query")
[ "$queries" -eq 1 ] || fail "dpkg-query was run $queries times, not once"
install=$(grep '^install' "$work/apt-get" 2>/dev/null || true)
[ "$install" = "install -y -qq --no-install-recommends lintian bsdiff" ] ||
  fail "apt-get was asked: ${install:-nothing}"
exit $status
