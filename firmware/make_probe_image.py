#!/usr/bin/env python3
"""Writes a firmware image for the virtual probe: a 32-byte header (magic "VXPF", the version
text NUL-padded to 16 bytes, the payload size) and a payload that stands in for the probe's
code, generated from the version so that the same call always writes the same file.

    make_probe_image.py VERSION PAYLOAD_BYTES OUTPUT
    make_probe_image.py --all        # firmware_stable.bin (103) and firmware_beta.bin (200) here
"""
import os
import struct
import sys

MAGIC = b"VXPF"
VERSION_BYTES = 16
HEADER_BYTES = 32


def image(version: str, payload_bytes: int) -> bytes:
    if not version.isdigit() or len(version) >= VERSION_BYTES:
        raise ValueError("the version is a decimal number of at most 15 digits")
    header = MAGIC + version.encode().ljust(VERSION_BYTES, b"\0") + struct.pack("<I", payload_bytes)
    header = header.ljust(HEADER_BYTES, b"\0")
    state = int(version) * 2654435761 & 0xFFFFFFFF
    payload = bytearray()
    for _ in range(payload_bytes):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        payload.append(state >> 24)
    return header + bytes(payload)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    if argv[1:] == ["--all"]:
        jobs = [("103", 6144, os.path.join(here, "firmware_stable.bin")),
                ("200", 6656, os.path.join(here, "firmware_beta.bin"))]
    elif len(argv) == 4:
        jobs = [(argv[1], int(argv[2]), argv[3])]
    else:
        sys.stderr.write(__doc__)
        return 2
    for version, size, path in jobs:
        with open(path, "wb") as out:
            out.write(image(version, size))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
