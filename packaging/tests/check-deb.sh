#!/usr/bin/env bash
# Makes the Debian package of a build with CPack and checks what a player's system gets from it:
# the programs, the menu entry and every icon size, and dependencies on the libraries they link.
#   check-deb.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: check-deb.sh BUILD_DIR}
out=$(mktemp -d "${QM_TEST_TMP:-${TMPDIR:-/tmp}}/qm-deb-XXXXXX")
trap 'rm -rf "$out"' EXIT

cpack -G DEB -B "$out" --config "$build/CPackConfig.cmake" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/quellmarch-launcher_*_amd64.deb)
files=$(dpkg-deb -c "$deb" | awk '{print $6}')
depends=$(dpkg-deb -f "$deb" Depends)

status=0
for file in ./usr/bin/quellmarch-launcher ./usr/lib/quellmarch-launcher/launcher \
  ./usr/lib/quellmarch-launcher/qm-game-guard ./usr/lib/quellmarch-launcher/resources.zip \
  ./usr/lib/quellmarch-launcher/package-stamp ./usr/lib/quellmarch-launcher/cef/ \
  ./usr/share/applications/quellmarch-launcher.desktop; do
  grep -qxF "$file" <<<"$files" || { echo "the package lacks $file"; status=1; }
done
for size in 16 32 48 64 128 256; do
  icon=./usr/share/icons/hicolor/${size}x${size}/apps/quellmarch-launcher.png
  grep -qxF "$icon" <<<"$files" || { echo "the package lacks $icon"; status=1; }
done
for library in libcairo2 libpango-1.0-0 libgdk-pixbuf-2.0-0 libgif7 libcurl4 libssl3 libx11-6 \
  libjsoncpp25 libminizip1 libsystemd0; do
  grep -q "\b$library\b" <<<"$depends" || { echo "Depends lacks $library: $depends"; status=1; }
done
dpkg-deb -f "$deb" Recommends | grep -q chromium-headless-shell ||
  { echo "the web view's browser is not recommended"; status=1; }
exit $status
