#!/usr/bin/env python3
"""Builds the example game's SDK release folder, as the SDK release server lays it out:

    OUT/releases/velto-sdk-webgl/1.8.0/velto-sdk-webgl_1.8.0.zip, SHA256SUMS
    OUT/debug/velto-sdk-webgl/1.9.0-dev/velto-sdk-webgl_1.9.0-dev.zip, SHA256SUMS

from the scripts in webgl/ beside this file (@VERSION@ becomes the version). The archives are made the same
way every time (fixed times and modes), so their checksums only change with their content. The debug list marks
its file name as binary ("*name"), as `sha256sum -b` writes it.

Usage: make-archives.py OUT
"""
import hashlib
import os
import sys
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
RELEASES = [("releases", "1.8.0", " "), ("debug", "1.9.0-dev", "*")]


def build_zip(path: Path, version: str) -> None:
    tmp = path.with_name(path.name + ".tmp")
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for script in sorted((HERE / "webgl").glob("*.js")):
            info = zipfile.ZipInfo(script.name, date_time=(2024, 1, 1, 0, 0, 0))
            info.create_system = 3  # Unix, so that the mode below is read
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, script.read_text().replace("@VERSION@", version))
    os.replace(tmp, path)


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = Path(sys.argv[1])
    for base, version, marker in RELEASES:
        folder = out / base / "velto-sdk-webgl" / version
        folder.mkdir(parents=True, exist_ok=True)
        name = f"velto-sdk-webgl_{version}.zip"
        build_zip(folder / name, version)
        digest = hashlib.sha256((folder / name).read_bytes()).hexdigest()
        sums = folder / "SHA256SUMS.tmp"
        sums.write_text(f"{digest} {marker}{name}\n")
        os.replace(sums, folder / "SHA256SUMS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
