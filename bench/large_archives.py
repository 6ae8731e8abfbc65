#!/usr/bin/env python3
"""Runs the program on a STEP file gigabytes long inside a zip64 archive and a gzip file.

    large_archives.py PLYDRUM [--gib 4.5] [--dir /tmp/plydrum-large] [--kinds zip,gzip,zip-damaged]

The file is the cube sample with comments of a mebibyte each between its data section's first
instances, as many as make it --gib gibibytes long: past 2 GiB (where a signed 32-bit size ends) and
past 4 GiB (where zip records need their zip64 fields, and gzip's recorded size wraps). The archives are
built once in --dir, deflated at level 1 (a few MB each), and kept for later runs. Kinds:

  zip          one member "ISO-10303-21.txt" with zip64 sizes (Python's zipfile);
  gzip         one gzip member;
  zip-damaged  the zip with the recorded CRC-32 changed: the run must end with status 2.

Per kind it prints the exit status, the wall time, the peak resident memory and the last line of the
run, and ends with status 1 when a run's status is not the expected one. The CLI file is removed.
"""
import argparse
import os
import struct
import subprocess
import sys
import time
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CUBE = os.path.join(HERE, "..", "samples", "cube.stp")
MIB = 1 << 20
MEMBER = "ISO-10303-21.txt"


def pieces(gib):
    """The file's text in pieces: its head, the comments, its instances and end."""
    text = open(CUBE, "rb").read()
    at = text.index(b"DATA;") + len(b"DATA;")
    comment = b"\n/*" + b" " * (MIB - 5) + b"*/"
    count = int(gib * 1024)
    yield text[:at]
    for _ in range(count):
        yield comment
    yield text[at:]


def build_zip(path, gib):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        with z.open(MEMBER, "w", force_zip64=True) as f:
            for piece in pieces(gib):
                f.write(piece)


def build_gzip(path, gib):
    z = zlib.compressobj(1, zlib.DEFLATED, 31)
    with open(path, "wb") as f:
        for piece in pieces(gib):
            f.write(z.compress(piece))
        f.write(z.flush())


def damage_crc(source, path):
    """The zip with its member's CRC-32 changed in both headers."""
    data = bytearray(open(source, "rb").read())
    central = data.rindex(b"PK\x01\x02")
    for at in (14, central + 16):
        (crc,) = struct.unpack_from("<I", data, at)
        struct.pack_into("<I", data, at, crc ^ 1)
    open(path, "wb").write(data)


def run(binary, path):
    out = path + ".cli"
    start = time.monotonic()
    proc = subprocess.Popen([binary, path, "-o", out], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    lines = proc.stdout.read().decode("latin-1").splitlines()
    _, status, usage = os.wait4(proc.pid, 0)
    seconds = time.monotonic() - start
    if os.path.exists(out):
        os.remove(out)
    last = [l for l in lines if not l.startswith("===Slice layer")][-1:] or [""]
    return os.waitstatus_to_exitcode(status), seconds, usage.ru_maxrss / 1024, last[0]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("plydrum")
    ap.add_argument("--gib", type=float, default=4.5)
    ap.add_argument("--dir", default="/tmp/plydrum-large")
    ap.add_argument("--kinds", default="zip,gzip,zip-damaged")
    a = ap.parse_args()
    os.makedirs(a.dir, exist_ok=True)
    stem = os.path.join(a.dir, "cube-%gGiB" % a.gib)
    files = {"zip": stem + ".zip", "gzip": stem + ".stp.gz", "zip-damaged": stem + "-crc.zip"}

    def build_damaged(path):
        if not os.path.exists(files["zip"]):
            build_zip(files["zip"], a.gib)
        damage_crc(files["zip"], path)

    builders = {"zip": lambda p: build_zip(p, a.gib), "gzip": lambda p: build_gzip(p, a.gib), "zip-damaged": build_damaged}
    expected = {"zip": 0, "gzip": 0, "zip-damaged": 2}
    failed = False
    print("%-12s %6s %9s %9s  %s" % ("kind", "status", "seconds", "max MB", "last line"))
    for kind in a.kinds.split(","):
        path = files[kind]
        if not os.path.exists(path):
            builders[kind](path)
        status, seconds, mb, last = run(a.plydrum, path)
        failed |= status != expected[kind]
        print("%-12s %6d %9.2f %9.1f  %s" % (kind, status, seconds, mb, last[:110]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
