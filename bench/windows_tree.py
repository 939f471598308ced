#!/usr/bin/env python3
"""Lays out a benchmark tree shaped like a Windows installation: FILES files in folders like Windows\\System32,
Program Files\\<vendor>\\<product>, Users\\<name>\\AppData\\..., with log-normal sizes from 100 bytes to 50 MB
(median about 3 KB) and a third of them executables ("MZ"). Writes the tree to DRIVE and, to SOURCE, a
threats.txt naming every 300th executable plus bench.hdb with the same digests for the peer scanner.

    bench/windows_tree.py DRIVE SOURCE [FILES]   (FILES defaults to 200000; the tree is some 2.5 GB)
"""
import hashlib
import os
import random
import sys

drive, source = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 200_000
rng = random.Random(11)

tops = (
    ["Windows\\System32", "Windows\\SysWOW64", "Windows\\WinSxS\\amd64_component", "Windows\\Fonts"]
    + ["Program Files\\Vendor%02d\\Product%d" % (v, p) for v in range(30) for p in range(3)]
    + ["Program Files (x86)\\Vendor%02d\\Shared" % v for v in range(20)]
    + ["Users\\user%d\\AppData\\Local\\App%02d\\Cache" % (u, a) for u in range(3) for a in range(15)]
    + ["Users\\user%d\\Documents\\Folder%02d" % (u, d) for u in range(3) for d in range(10)]
)
folders = []
for top in tops:
    for sub in range(rng.randint(1, 12)):
        folders.append(os.path.join(*top.split("\\"), "sub%02d" % sub))

os.makedirs(source, exist_ok=True)
chunk = os.urandom(1 << 20)  # the content of every file is cut from random bytes, offset by its number
threats = []
for i in range(count):
    folder = os.path.join(drive, rng.choice(folders))
    os.makedirs(folder, exist_ok=True)
    size = int(min(50_000_000, max(100, rng.lognormvariate(8.0, 1.7))))
    executable = i % 3 == 0
    head = (b"MZ" if executable else b"PK") + i.to_bytes(8, "little")
    body = bytearray(head)
    while len(body) < size:
        start = (i * 7919 + len(body)) % len(chunk)
        body += chunk[start : start + size - len(body)]
    name = "file%06d.%s" % (i, "dll" if executable else "dat")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(body)
    if executable and i % 300 == 0 and size < 20_000_000:
        threats.append((hashlib.md5(body).hexdigest().upper(), size))
with open(os.path.join(source, "threats.txt"), "w") as f:
    for n, (digest, size) in enumerate(threats):
        f.write("%s,Bench.Threat.%d\n" % (digest, n))
with open(os.path.join(source, "bench.hdb"), "w") as f:
    for n, (digest, size) in enumerate(threats):
        f.write("%s:%d:Bench.Threat.%d\n" % (digest.lower(), size, n))
