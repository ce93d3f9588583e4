#!/usr/bin/python3
"""Prints the program loader a native program names (its ELF interpreter):
  program-loader.py PROGRAM
The loader runs the program as its runner whether or not the file may be executed, as a file the
launcher downloaded may not. Exits 1 when PROGRAM is no dynamically linked ELF program."""

import struct
import sys

PT_INTERP = 3


def interpreter(path):
    with open(path, "rb") as f:
        data = f.read()
    # Only what the demo's machines run: 64-bit, little-endian.
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        return None
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    for i in range(phnum):
        at = phoff + i * phentsize
        kind, = struct.unpack_from("<I", data, at)
        if kind == PT_INTERP:
            offset, = struct.unpack_from("<Q", data, at + 8)
            size, = struct.unpack_from("<Q", data, at + 32)
            return data[offset:offset + size].rstrip(b"\0").decode()
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    try:
        loader = interpreter(sys.argv[1])
    except (OSError, struct.error, UnicodeDecodeError):
        loader = None
    if not loader:
        return 1
    print(loader)
    return 0


if __name__ == "__main__":
    sys.exit(main())
