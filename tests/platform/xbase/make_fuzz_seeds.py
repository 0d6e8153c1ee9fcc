#!/usr/bin/python3
"""Packs table pairs into fuzz seeds: 4 bytes little-endian length of the .dbf, the
.dbf, then the .fpt (absent memo file: nothing). Usage: make_fuzz_seeds.py OUTDIR BASE..."""
import os
import struct
import sys

out = sys.argv[1]
for base in sys.argv[2:]:
    dbf = open(base + ".dbf", "rb").read()
    fpt = open(base + ".fpt", "rb").read() if os.path.exists(base + ".fpt") else b""
    name = os.path.basename(base) + ".seed"
    with open(os.path.join(out, name), "wb") as f:
        f.write(struct.pack("<I", len(dbf)) + dbf + fpt)
