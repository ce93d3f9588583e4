#!/usr/bin/python3
"""Writes a small demo content root for the local servers:
  make-demo-root.py ROOT
ROOT/game/ holds a few game files and their "version_map.txt", ROOT/launcher/ the launcher's map
("launcher_version_map.txt", no files to update). The gate reply is written later, by
write-demo-gate.py, once the servers' addresses are known."""

import hashlib
import json
import os
import sys

GAME_VERSION = "10077_0_1"
LAUNCHER_VERSION = "1.0.0"


def write_map(folder, name, version, files):
    os.makedirs(folder, exist_ok=True)
    entries = {}
    for rel, data in files.items():
        path = os.path.join(folder, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        entries[rel] = {"md5": hashlib.md5(data).hexdigest(), "size": len(data)}
    with open(os.path.join(folder, name), "w") as f:
        json.dump({"version": version, "list": entries}, f, indent="\t", sort_keys=True)


def main():
    root = sys.argv[1]
    game = {
        "DRUV.exe": b"demo game executable\n",
        "DRUV_Data/globalgamemanagers": os.urandom(256 * 1024),
        # Served under its server name; the launcher stores it under the local name with spaces.
        "DRUV_Data/Resources/unity_default_resources": os.urandom(64 * 1024),
        "DRUV_Data/StreamingAssets/readme.txt": b"Quellmarch demo content\n",
    }
    write_map(os.path.join(root, "game"), "version_map.txt", GAME_VERSION, game)
    write_map(os.path.join(root, "launcher"), "launcher_version_map.txt", LAUNCHER_VERSION, {})


if __name__ == "__main__":
    main()
