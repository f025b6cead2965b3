#!/usr/bin/env python3
"""Writes the decoded trees of the APK check benchmark's generated APKs (built by bench/apk_check.sh with apktool).

  make_apks.py BASE_TREE OUT_TREE dex-heavy|large

BASE_TREE is a decoded good fixture; OUT_TREE gets a copy with, for "dex-heavy", about 12000 classes in 600 packages
over four dex files plus native code and assets (about 18 MB once built, as a real game of that kind), and for "large" about 330 MB of
content that compresses as a game's does: native libraries about 2.3:1, data files about 5:1 and already compressed
bundles not at all (about 200 MB once built). Contents are pseudo-random from a fixed seed, so every run writes the
same trees.
"""
import os
import random
import shutil
import sys

MB = 1 << 20


def code_like(rng, size):
    """Bytes like machine code: 16-byte blocks, most of them repeated from a small pool (deflate: about 2.3:1)."""
    pool = [rng.randbytes(16) for _ in range(512)]
    blocks = [pool[rng.randrange(512)] if rng.random() < 0.7 else rng.randbytes(16) for _ in range(size // 16)]
    return b"".join(blocks)


def text_like(rng, size):
    """JSON-like records (deflate: about 5:1)."""
    keys = ["id", "name", "level", "reward", "cost", "duration", "weight", "icon", "next", "tags"]
    out, n = [], 0
    while n < size:
        record = "{" + ",".join(f'"{k}":{rng.randrange(100000)}' for k in rng.sample(keys, 6)) + "},\n"
        out.append(record)
        n += len(record)
    return "".join(out).encode()[:size]


def write_file(path, chunks, size, rng):
    """Writes `size` bytes made of the 1 MB `chunks` in a pseudo-random order (deflate only looks back 32 KB)."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        left = size
        while left > 0:
            chunk = chunks[rng.randrange(len(chunks))]
            f.write(chunk[: min(left, len(chunk))])
            left -= len(chunk)


def smali_class(package, name, index):
    methods = "".join(
        f"""
.method public m{m}(II)I
    .registers 5
    add-int v0, p1, p2
    mul-int/lit8 v0, v0, {m + 3}
    const-string v1, "{package}.{name}.m{m}"
    invoke-virtual {{v1}}, Ljava/lang/String;->length()I
    move-result v2
    add-int/2addr v0, v2
    iget v2, p0, L{package}/{name};->f{m % 3}:I
    add-int/2addr v0, v2
    return v0
.end method
"""
        for m in range(6)
    )
    fields = "".join(f".field private f{f}:I\n" for f in range(3))
    return f""".class public L{package}/{name};
.super Ljava/lang/Object;
.source "{name}.java"

{fields}
.method public constructor <init>()V
    .registers 2
    invoke-direct {{p0}}, Ljava/lang/Object;-><init>()V
    const/16 v0, {index % 32000}
    iput v0, p0, L{package}/{name};->f0:I
    return-void
.end method
{methods}"""


def dex_heavy(tree, rng):
    for p in range(600):
        package = f"com/bench/game/module{p // 20}/part{p}"
        folder = os.path.join(tree, "smali" if p < 150 else f"smali_classes{2 + (p - 150) // 150}", package)
        os.makedirs(folder, exist_ok=True)
        for c in range(20):
            with open(os.path.join(folder, f"C{c}.smali"), "w") as f:
                f.write(smali_class(package, f"C{c}", p * 20 + c))
    code = [code_like(rng, MB) for _ in range(4)]
    text = [text_like(rng, MB) for _ in range(2)]
    write_file(os.path.join(tree, "lib", "arm64-v8a", "libgame.so"), code, 10 * MB, rng)
    write_file(os.path.join(tree, "assets", "config", "tables.json"), text, 6 * MB, rng)
    write_file(os.path.join(tree, "assets", "bundles", "ui.bundle"), [rng.randbytes(MB)], 10 * MB, rng)


def large(tree, rng):
    code = [code_like(rng, MB) for _ in range(8)]
    text = [text_like(rng, MB) for _ in range(4)]
    packed = [rng.randbytes(MB) for _ in range(8)]
    write_file(os.path.join(tree, "lib", "arm64-v8a", "libgame.so"), code, 120 * MB, rng)
    write_file(os.path.join(tree, "lib", "armeabi-v7a", "libgame.so"), code, 60 * MB, rng)
    for i in range(40):
        write_file(os.path.join(tree, "assets", "data", f"table{i}.json"), text, MB, rng)
    for i in range(50):
        write_file(os.path.join(tree, "assets", "bundles", f"level{i}.bundle"), packed, 2 * MB, rng)
    for i in range(400):  # many small files, as textures and sounds are
        write_file(os.path.join(tree, "assets", "small", f"s{i}.bin"), packed, 24 * 1024, rng)


def main():
    base, out, kind = sys.argv[1:4]
    shutil.rmtree(out, ignore_errors=True)
    shutil.copytree(base, out)
    rng = random.Random(2024)
    {"dex-heavy": dex_heavy, "large": large}[kind](out, rng)


if __name__ == "__main__":
    main()
