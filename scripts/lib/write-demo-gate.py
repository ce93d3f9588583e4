#!/usr/bin/python3
"""Writes the gate reply and the launcher's setting.json for a demo run:
  write-demo-gate.py SERVERS_JSON ROOT SAVE_DIR
SERVERS_JSON is the description line printed by the local servers."""

import json
import os
import sys


def main():
    servers = json.loads(sys.argv[1])
    root, save = sys.argv[2], sys.argv[3]
    content = servers["nginx"][0]["url"]
    gate = servers["python"][0]["url"]
    others = {"DlcAddr": content + "launcher/", "PatchOption": 0, "UseWebExtraParam": False}
    reply = {"DlcAddr": content + "game/", "Others": json.dumps(others)}
    os.makedirs(os.path.join(root, "get"), exist_ok=True)
    with open(os.path.join(root, "get", "urls"), "w") as f:
        json.dump(reply, f)
    os.makedirs(save, exist_ok=True)
    setting = {"GateURLs": [gate], "TrackURL": gate + "track/json_track"}
    with open(os.path.join(save, "setting.json"), "w") as f:
        json.dump(setting, f, indent="\t", sort_keys=True)


if __name__ == "__main__":
    main()
