#!/usr/bin/env python3
"""Builds the example game's SDK release folder, as the SDK release server lays it out:

    OUT/releases/velto-sdk-webgl/1.8.0/velto-sdk-webgl_1.8.0.zip, SHA256SUMS
    OUT/debug/velto-sdk-webgl/1.9.0-dev/velto-sdk-webgl_1.9.0-dev.zip, SHA256SUMS
    OUT/releases/velto-sdk-ios/4.6.2/velto-sdk-ios_4.6.2.zip, SHA256SUMS
    OUT/releases/ruby/3.2.9/ruby_3.2.9_<darwin|linux>_<amd64|arm64>.tar.gz, SHA256SUMS

The WebGL archives hold the scripts in webgl/ beside this file (@VERSION@ becomes the version). The iOS archive
holds VeltoSDK.xcframework and the entries of a few domains (frameworks, and folders of frameworks and bundles),
each a small stand-in with an Info.plist. The Ruby archives hold the stand-in runtime in ruby/ (bin/ruby records
how it was called; see the script) below a top folder ruby-3.2.9/, as the real archives do.

The archives are made the same way every time (fixed times and modes), so their checksums only change with their
content. The debug list marks its file name as binary ("*name"), as `sha256sum -b` writes it.

Usage: make-archives.py OUT
"""
import gzip
import hashlib
import io
import os
import sys
import tarfile
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
WEBGL_RELEASES = [("releases", "1.8.0", " "), ("debug", "1.9.0-dev", "*")]
IOS_VERSION = "4.6.2"
RUBY_VERSION = "3.2.9"
RUBY_HOSTS = ["darwin_amd64", "darwin_arm64", "linux_amd64", "linux_arm64"]

# The iOS SDK's entries: an .xcframework, or a folder holding frameworks and bundles.
IOS_ENTRIES = {
    "VeltoSDK.xcframework": None,
    "VeltoSDKOstrelAccount.xcframework": None,
    "VeltoSDKWeixin.xcframework": None,
    "VeltoSDKUPush.xcframework": None,
    "VeltoSDKSignInWithApple.xcframework": None,
    "VeltoSDKDouyin": ["DouyinOpenPlatformSDK.xcframework", "LightGameSDK.framework", "DouyinResources.bundle"],
    "VeltoSDKDouyinUG": ["BDUGUnionSDK.xcframework"],
    "VeltoSDKSentry": ["Sentry.xcframework", "VeltoSDKSentry.xcframework"],
}
FIXED_TIME = (2024, 1, 1, 0, 0, 0)


def info_plist(name: str) -> str:
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n'
        f"\t<key>CFBundleName</key>\n\t<string>{name}</string>\n"
        f"\t<key>CFBundleShortVersionString</key>\n\t<string>{IOS_VERSION}</string>\n</dict>\n</plist>\n"
    )


def bundle_files(item: str) -> dict:
    """The files of one framework, xcframework or bundle, by path below the item."""
    stem = item.rsplit(".", 1)[0]
    if item.endswith(".xcframework"):
        return {"Info.plist": info_plist(stem), f"ios-arm64/{stem}.framework/Info.plist": info_plist(stem),
                f"ios-arm64/{stem}.framework/{stem}": f"stand-in binary of {stem}\n"}
    if item.endswith(".framework"):
        return {"Info.plist": info_plist(stem), stem: f"stand-in binary of {stem}\n"}
    return {"Info.plist": info_plist(stem), "strings.json": "{}\n"}


def ios_files() -> dict:
    files = {}
    for entry, items in IOS_ENTRIES.items():
        for item in items or [entry]:
            prefix = entry if items is None else f"{entry}/{item}"
            for path, content in bundle_files(item).items():
                files[f"{prefix}/{path}"] = content
    return files


def write_zip(path: Path, files: dict) -> None:
    tmp = path.with_name(path.name + ".tmp")
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as z:
        for name in sorted(files):
            info = zipfile.ZipInfo(name, date_time=FIXED_TIME)
            info.create_system = 3  # Unix, so that the mode below is read
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, files[name])
    os.replace(tmp, path)


def write_tar_gz(path: Path, top: str, files: dict) -> None:
    """files: name -> (bytes, mode); everything below the folder `top`."""
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name in [top, f"{top}/bin"]:
            info = tarfile.TarInfo(name)
            info.type, info.mode, info.mtime = tarfile.DIRTYPE, 0o755, 0
            tar.addfile(info)
        for name in sorted(files):
            content, mode = files[name]
            info = tarfile.TarInfo(f"{top}/{name}")
            info.size, info.mode, info.mtime = len(content), mode, 0
            tar.addfile(info, io.BytesIO(content))
    tmp = path.with_name(path.name + ".tmp")
    with open(tmp, "wb") as raw, gzip.GzipFile(fileobj=raw, mode="wb", mtime=0, filename="") as gz:
        gz.write(data.getvalue())
    os.replace(tmp, path)


def write_sums(folder: Path, names: list, marker: str = " ") -> None:
    lines = "".join(f"{hashlib.sha256((folder / n).read_bytes()).hexdigest()} {marker}{n}\n" for n in names)
    tmp = folder / "SHA256SUMS.tmp"
    tmp.write_text(lines)
    os.replace(tmp, folder / "SHA256SUMS")


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = Path(sys.argv[1])
    for base, version, marker in WEBGL_RELEASES:
        folder = out / base / "velto-sdk-webgl" / version
        folder.mkdir(parents=True, exist_ok=True)
        name = f"velto-sdk-webgl_{version}.zip"
        scripts = {s.name: s.read_text().replace("@VERSION@", version) for s in (HERE / "webgl").glob("*.js")}
        write_zip(folder / name, scripts)
        write_sums(folder, [name], marker)

    folder = out / "releases" / "velto-sdk-ios" / IOS_VERSION
    folder.mkdir(parents=True, exist_ok=True)
    write_zip(folder / f"velto-sdk-ios_{IOS_VERSION}.zip", ios_files())
    write_sums(folder, [f"velto-sdk-ios_{IOS_VERSION}.zip"])

    folder = out / "releases" / "ruby" / RUBY_VERSION
    folder.mkdir(parents=True, exist_ok=True)
    runtime = {f"bin/{tool}": ((HERE / "ruby" / tool).read_bytes(), 0o755) for tool in ("ruby", "bundle")}
    names = [f"ruby_{RUBY_VERSION}_{host}.tar.gz" for host in RUBY_HOSTS]
    for name in names:
        write_tar_gz(folder / name, f"ruby-{RUBY_VERSION}", runtime)
    write_sums(folder, names)
    return 0


if __name__ == "__main__":
    sys.exit(main())
