#!/usr/bin/python3
"""Writes the gate reply and the launcher's setting.json for a demo run:
  write-demo-gate.py SERVERS_JSON ROOT SAVE_DIR [GAME_FOLDER [PREDOWNLOAD_FOLDER]]
SERVERS_JSON is the description line printed by the local servers. GAME_FOLDER (default "game")
is the folder of ROOT the gate sends the launcher to for the game; PREDOWNLOAD_FOLDER, when given,
is the folder whose version the gate offers for pre-download ("PreDlcAddr"; the "pre_download"
query that comes first finds nothing on these servers, so the launcher asks the gate). When the servers serve a page,
the gate names it as the launcher's news page ("ActivityAddr"; the launcher appends "&lang="). Patching is always on: the
launcher reads it once, at start, and uses patches wherever a version offers them. Run it again to
change the reply while the servers run."""

import json
import os
import sys


def write_atomically(path, write):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        write(f)
    os.replace(tmp, path)


def main():
    if len(sys.argv) not in (4, 5, 6):
        sys.exit(__doc__)
    servers = json.loads(sys.argv[1])
    root, save = sys.argv[2], sys.argv[3]
    folder = sys.argv[4] if len(sys.argv) >= 5 else "game"
    predownload = sys.argv[5] if len(sys.argv) == 6 else ""
    content = servers["nginx"][0]["url"]
    gate = servers["python"][0]["url"]
    others = {"DlcAddr": content + "launcher/", "PatchOption": 1, "UseWebExtraParam": False}
    if predownload:
        others["PreDlcAddr"] = [content + predownload + "/"]
    if servers.get("page"):
        others["ActivityAddr"] = servers["page"][0]["url"] + "index.html?from=launcher"
    reply = {"DlcAddr": content + folder + "/", "Others": json.dumps(others)}
    os.makedirs(os.path.join(root, "get"), exist_ok=True)
    write_atomically(os.path.join(root, "get", "urls"), lambda f: json.dump(reply, f))
    os.makedirs(save, exist_ok=True)
    setting = {"GateURLs": [gate], "TrackURL": gate + "track/json_track"}
    write_atomically(os.path.join(save, "setting.json"),
                     lambda f: json.dump(setting, f, indent="\t", sort_keys=True))


if __name__ == "__main__":
    main()
