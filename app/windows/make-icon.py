#!/usr/bin/env python3
"""Makes zentio-thermo.ico from packaging/zentio-thermo.svg.

Each size is drawn by rsvg-convert (Debian's librsvg2-bin) and stored as a
PNG image in the icon file, which Windows reads from Vista on.
Run from anywhere: app/windows/make-icon.py
"""
import pathlib
import struct
import subprocess

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent.parent / "packaging" / "zentio-thermo.svg"
TARGET = HERE / "zentio-thermo.ico"


def png(size):
    return subprocess.run(
        ["rsvg-convert", "--width", str(size), "--height", str(size), "--format", "png", str(SOURCE)],
        check=True, capture_output=True).stdout


def main():
    images = [(size, png(size)) for size in SIZES]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory = b""
    for size, data in images:
        # A width or height of 256 is written as 0.
        side = size % 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    TARGET.write_bytes(header + directory + b"".join(data for _, data in images))


if __name__ == "__main__":
    main()
