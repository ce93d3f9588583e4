#!/usr/bin/python3
"""Writes a small demo content root for the local servers:
  make-demo-root.py ROOT [PATCH_MAKER]
ROOT/game/ holds version 1 of a few game files and ROOT/game2/ version 2 (some files changed, two
added), each made by scripts/make-release as a publisher makes a release: the files, their
"version_map.txt" and, in game2 when PATCH_MAKER (the built qm-patch-maker) is given, the patches
from version 1 under "patchs/<version 1>/" with their "patch_list.txt" and the probe file
"DRUV.exe.patch". ROOT/launcher/ holds the launcher's map ("launcher_version_map.txt", no files to
update). The gate reply is written later, by write-demo-gate.py, once the servers' addresses are
known. With QM_DEMO_GAME_PROGRAM set, that program is the game's "DRUV.exe" (version 2 has a few
bytes more at its end, which a program's loader leaves alone)."""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

GAME_VERSION = "10077_0_1"
GAME_VERSION_2 = "10077_0_2"
LAUNCHER_VERSION = "1.0.0"
MAKE_RELEASE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "make-release")


def entry(data):
    return {"md5": hashlib.md5(data).hexdigest(), "size": len(data)}


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_list(path, version, entries):
    with open(path, "w") as f:
        json.dump({"version": version, "list": entries}, f, indent="\t", sort_keys=True)


def write_map(folder, name, version, files):
    os.makedirs(folder, exist_ok=True)
    for rel, data in files.items():
        write_file(os.path.join(folder, rel), data)
    write_list(os.path.join(folder, name), version, {rel: entry(d) for rel, d in files.items()})


def make_release(version, files, out, work, tool=None, older=None):
    """The release folder of version at out, as scripts/make-release makes it."""
    build = os.path.join(work, version)
    for rel, data in files.items():
        write_file(os.path.join(build, rel), data)
    shutil.rmtree(out, ignore_errors=True)
    command = [MAKE_RELEASE]
    if tool:
        command += ["--patch-maker", tool]
    command += [version, build, out]
    if older:
        command.append(older)
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    root = sys.argv[1]
    game = {
        "DRUV.exe": b"demo game executable\n",
        "DRUV_Data/globalgamemanagers": os.urandom(256 * 1024),
        # Served under its server name; the launcher stores it under the local name with spaces.
        "DRUV_Data/Resources/unity_default_resources": os.urandom(64 * 1024),
        "DRUV_Data/StreamingAssets/readme.txt": b"Quellmarch demo content\n",
    }
    # Version 2: small edits in place (what patches are for) and one new file.
    managers = bytearray(game["DRUV_Data/globalgamemanagers"])
    for i in range(100, len(managers), 4099):
        managers[i] ^= 0x5A
    game2 = dict(game)
    game2["DRUV.exe"] = b"demo game executable, version 2\n"
    program = os.environ.get("QM_DEMO_GAME_PROGRAM")
    if program:
        with open(program, "rb") as f:
            game["DRUV.exe"] = f.read()
        game2["DRUV.exe"] = game["DRUV.exe"] + b"version 2\n"
    game2["DRUV_Data/globalgamemanagers"] = bytes(managers) + b"version 2 tail"
    game2["DRUV_Data/StreamingAssets/readme.txt"] = b"Quellmarch demo content, version 2\n"
    game2["DRUV_Data/StreamingAssets/news.txt"] = b"New in version 2\n"
    # New content large enough that its pre-download (or download) at the demo's rate can be
    # watched, paused and resumed: about twelve seconds at 64 KiB/s.
    game2["DRUV_Data/StreamingAssets/voices.bank"] = os.urandom(768 * 1024)
    tool = sys.argv[2] if len(sys.argv) == 3 else None
    os.makedirs(root, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=root) as work:
        make_release(GAME_VERSION, game, os.path.join(root, "game"), work)
        make_release(GAME_VERSION_2, game2, os.path.join(root, "game2"), work, tool,
                     os.path.join(root, "game") if tool else None)
    write_map(os.path.join(root, "launcher"), "launcher_version_map.txt", LAUNCHER_VERSION, {})


if __name__ == "__main__":
    main()
