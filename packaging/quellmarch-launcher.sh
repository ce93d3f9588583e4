#!/bin/sh
# Starts the installed launcher from the player's own launcher folder.
#
# The launcher keeps its settings, its downloads and its own updates beside its executable, so it
# runs from a folder the player owns, ${XDG_DATA_HOME:-~/.local/share}/quellmarch-launcher, never
# from the read-only installed copy. That folder is filled from the installed files the first
# time, and again whenever the installed package changes: the program files are replaced (by
# rename, so a launcher still running keeps its own), while save/ and the game are left alone,
# except that a save/ file the package brings is copied when the folder has none yet.
set -eu

self=$(readlink -f "$0")
installed=$(cd "$(dirname "$self")/../lib/quellmarch-launcher" && pwd)
data=${XDG_DATA_HOME:-${HOME:?HOME is not set}/.local/share}
folder="$data/quellmarch-launcher"

mkdir -p "$folder"
if ! cmp -s "$installed/package-stamp" "$folder/.package-stamp"; then
  (
    cd "$installed"
    find . -path ./save -prune -o -type d -print | while IFS= read -r dir; do
      mkdir -p "$folder/$dir"
    done
    find . -path ./save -prune -o -type f ! -name package-stamp -print | while IFS= read -r file; do
      cp -p "$file" "$folder/$file.installing"
      mv -f "$folder/$file.installing" "$folder/$file"
    done
    if [ -d save ]; then
      find save -type f -print | while IFS= read -r file; do
        mkdir -p "$folder/$(dirname "$file")"
        [ -e "$folder/$file" ] || cp -p "$file" "$folder/$file"
      done
    fi
  )
  cp "$installed/package-stamp" "$folder/.package-stamp"
fi

# The autostart entry the settings write starts this script, not the player's copy.
QLM_LAUNCHER_COMMAND=$self
export QLM_LAUNCHER_COMMAND
exec "$folder/launcher" "$@"
