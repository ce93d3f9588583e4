#!/usr/bin/env bash
# Makes the Debian package of a build with CPack and checks what a player's system gets from it:
# the programs (stripped, their symbols in the -dbgsym package beside it), the menu entry and
# every icon size, the copyright and the changelog, one version for the package, its changelog
# and the launcher, a description and a maintainer who can be reached, dependencies on the
# libraries the programs link, no debug section left in any shipped program (the Windows bridge
# included), the publisher's setting.json carried into the seed, and, where lintian is installed,
# no error of lintian's on either package and no warning on the debug package.
#   check-deb.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: check-deb.sh BUILD_DIR}
out=$(mktemp -d "${QM_TEST_TMP:-${TMPDIR:-/tmp}}/qm-deb-XXXXXX")
trap 'rm -rf "$out"' EXIT

# A publisher's setting.json, as `-DQM_PUBLISHER_SETTING` names it when configuring; cpack's -D
# stands in for that here, through the same pre-build step.
setting="$out/publisher-setting.json"
printf '{"GateURLs": ["https://gate.publisher.example.net/"], "GateKey": "%s"}\n' "$$" >"$setting"
cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" \
  -D CPACK_QM_PUBLISHER_SETTING="$setting" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/quellmarch-launcher_*_amd64.deb)
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
depends=$(dpkg-deb -f "$deb" Depends)
version=$(dpkg-deb -f "$deb" Version)
program_dir=./usr/lib/quellmarch-launcher
doc=./usr/share/doc/quellmarch-launcher

status=0
fail() { echo "$*"; status=1; }
for file in ./usr/bin/quellmarch-launcher $program_dir/launcher $program_dir/qm-game-guard \
  $program_dir/resources.zip $program_dir/package-stamp $program_dir/launcher_version_map.txt \
  $program_dir/cef/ $program_dir/save/setting.json \
  ./usr/share/applications/quellmarch-launcher.desktop \
  $doc/copyright $doc/changelog.gz ./usr/share/man/man1/quellmarch-launcher.1.gz; do
  grep -qxF "$file" <<<"$files" || fail "the package lacks $file"
done
for size in 16 32 48 64 128 256; do
  icon=./usr/share/icons/hicolor/${size}x${size}/apps/quellmarch-launcher.png
  grep -qxF "$icon" <<<"$files" || fail "the package lacks $icon"
done
for library in libcairo2 libpango-1.0-0 libgdk-pixbuf-2.0-0 libgif7 libcurl4 libssl3 libx11-6 \
  libjsoncpp25 libminizip1 libsystemd0; do
  grep -q "\b$library\b" <<<"$depends" || fail "Depends lacks $library: $depends"
done
dpkg-deb -f "$deb" Recommends | grep -q chromium-headless-shell ||
  fail "the web view's browser is not recommended"

# Who answers for it, and what it is, in more than one line.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
if ! grep -Eq '^[^<]+ <[^@<>]+@[^@<>]+\.[a-z]+>$' <<<"$maintainer" ||
  grep -q '@localhost' <<<"$maintainer"; then
  fail "the maintainer cannot be reached: $maintainer"
fi
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -ge 3 ] || fail "no long description"

# One version: the package's, its changelog's latest entry's, and the launcher's own map's.
root="$out/root"
dpkg-deb -x "$deb" "$root"
changelog_version=$(gzip -dc "$root/$doc/changelog.gz" 2>/dev/null |
  sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' || true)
[ "$changelog_version" = "$version" ] ||
  fail "the changelog's latest entry is $changelog_version, the package $version"
map_version=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["version"])' \
  "$root/$program_dir/launcher_version_map.txt" 2>/dev/null || true)
[ "$map_version" = "$version" ] || fail "the launcher says $map_version, the package $version"
# The map and the stamp describe the files the package installs (the stripped programs), so a
# launcher release made from them matches the map and a player is never sent the unstripped
# launcher.
map_errors=$(python3 - "$root/$program_dir" <<'EOF_MAP'
import hashlib, json, os, sys
folder = sys.argv[1]
entries = json.load(open(os.path.join(folder, "launcher_version_map.txt")))["list"] or {}
if "launcher" not in entries:
    print("the launcher's map does not list the launcher")
for name, entry in sorted(entries.items()):
    path = os.path.join(folder, name)
    if not os.path.isfile(path):
        print(f"the launcher's map lists {name}, which the package lacks")
        continue
    data = open(path, "rb").read()
    if (entry["size"], entry["md5"]) != (len(data), hashlib.md5(data).hexdigest()):
        print(f"the launcher's map gives {name} as {entry['size']} bytes, {entry['md5']}; "
              f"the package has {len(data)} bytes, {hashlib.md5(data).hexdigest()}")
stamp = open(os.path.join(folder, "package-stamp")).read().splitlines()
for digest, name in (line.split("  ", 1) for line in stamp):
    path = os.path.join(folder, name)
    if not os.path.isfile(path) or hashlib.md5(open(path, "rb").read()).hexdigest() != digest:
        print(f"the package stamp's digest of {name} is not the package's file")
EOF_MAP
) || map_errors="the launcher's map cannot be read"
[ -z "$map_errors" ] || fail "$map_errors"

# The publisher's servers arrive as they were given, and the stamp covers them (checked above),
# so a player's folder without one gets them.
cmp -s "$setting" "$root/$program_dir/save/setting.json" ||
  fail "the package's save/setting.json is not the publisher's"

# No shipped program keeps debug sections, whatever its format: a player downloads each with
# every launcher release.
if [ -f "$build/Launcher/app/qm-game-bridge.exe" ]; then
  grep -qxF "$program_dir/qm-game-bridge.exe" <<<"$files" || fail "the package lacks the bridge"
fi
while IFS= read -r -d '' path; do
  LC_ALL=C file -b "$path" | grep -Eq '^(ELF|PE32)' || continue
  debug=$(objdump -h "$path" | awk '$2 ~ /^\.z?debug/ {print $2}' | paste -sd ' ')
  [ -z "$debug" ] || fail "${path#"$root"/} keeps debug sections: $debug"
done < <(find "$root" -type f -print0)

# Stripped programs, and every one's symbols in the -dbgsym package under its build id.
ddeb=$(ls "$out"/quellmarch-launcher-dbgsym_*_amd64.ddeb 2>/dev/null || true)
[ -n "$ddeb" ] || fail "no quellmarch-launcher-dbgsym package beside the package"
symbols=""
[ -z "$ddeb" ] || symbols=$(dpkg-deb -c "$ddeb" | awk '{print $6}')
for program in launcher qm-game-guard; do
  path="$root/$program_dir/$program"
  LC_ALL=C file "$path" | grep -q ', stripped' || fail "$program is not stripped"
  id=$(LC_ALL=C readelf -n "$path" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
  grep -qxF "./usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" <<<"$symbols" ||
    fail "the symbols of $program (build id $id) are not in the -dbgsym package"
done

if command -v lintian >/dev/null; then
  # Errors fail on both packages, and warnings on the debug package, whose files are the same
  # whatever the build; the main package's warnings are printed for a reader (this test also runs
  # on the sanitizer build, whose programs are not a player's). Without the spelling check of the
  # programs' strings: its one tag is of severity "info", never an error, and over the sanitizer
  # build's 90 MB launcher it took about a third of lintian's CPU time.
  for package in "$deb" $ddeb; do
    log="$out/lintian-$(basename "$package").log"
    severities=error
    [ "$package" = "$deb" ] || severities=error,warning
    lintian --fail-on "$severities" --tag-display-limit 0 --dont-check-part binaries/spelling \
      "$package" >"$log" 2>&1 ||
      fail "lintian: $(basename "$package") has tags of severity $severities"
    echo "lintian $(lintian --version | awk '{print $2}') on $(basename "$package"):"
    cat "$log"
  done
else
  echo "lintian is not installed: the packages' policy check is left out"
fi
exit $status
