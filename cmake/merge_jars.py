#!/usr/bin/env python3
"""Builds one self-contained, runnable jar out of a Java tool that Debian installs as a launcher script.

The launcher (/usr/bin/apktool, /usr/bin/apksigner) is read the way the shell would run its final
`exec java ...` line: its classpath (`-cp` with `dir/*` wildcards, or `-jar`) and main class are taken
from there, the `Class-Path` entries of every jar's manifest are followed as the JVM follows them, and the
classes of all those jars are written into one jar with a `Main-Class`. The first jar that carries an entry
wins, as on the JVM's classpath; jar signatures are dropped (they would not match the merged archive) and
service registrations of all jars are concatenated.

  merge_jars.py --launcher /usr/bin/apktool --list          # prints the main class and the jars, one a line
  merge_jars.py --launcher /usr/bin/apktool --output A.jar  # writes the merged jar

Exits with status 2 when the launcher or its jars are missing, so a build can tell "not available" apart.
"""

import argparse
import glob
import os
import re
import shlex
import sys
import zipfile

UNAVAILABLE = 2
# Entries of the merged jar carry this time so that two builds from the same jars are byte-identical.
FIXED_TIME = (1980, 1, 1, 0, 0, 0)
SIGNATURE = re.compile(r"^META-INF/[^/]+\.(SF|RSA|DSA|EC)$", re.IGNORECASE)


class Unavailable(Exception):
    pass


def shell_assignments(text):
    """Plain `NAME=value` assignments of a shell script; the first one of each name counts, command
    substitutions are skipped. That is the branch the script takes on a Debian system."""
    values = {}
    for line in text.splitlines():
        m = re.match(r"^\s*([A-Za-z_][A-Za-z0-9_]*)=(.*)$", line)
        if not m or "`" in m.group(2) or "$(" in m.group(2):
            continue
        name, raw = m.group(1), m.group(2).strip()
        if name in values:
            continue
        try:
            words = shlex.split(raw, comments=True)
        except ValueError:
            continue
        values[name] = words[0] if words else ""
    return values


def expand(text, values):
    """Expands $NAME and ${NAME} from `values`, recursively; "$@" and unknown names become empty."""
    def one(m):
        name = m.group(1) or m.group(2)
        if name not in values:
            return ""
        return expand(values[name], {k: v for k, v in values.items() if k != name})
    return re.sub(r"\$(?:\{([A-Za-z_][A-Za-z0-9_]*)\}|([A-Za-z_][A-Za-z0-9_]*)|@)", one, text)


def read_manifest(path):
    """The main attributes of a jar's manifest, with continuation lines joined."""
    with zipfile.ZipFile(path) as z:
        try:
            raw = z.read("META-INF/MANIFEST.MF").decode("utf-8", "replace")
        except KeyError:
            return {}
    attrs, last = {}, None
    for line in raw.replace("\r\n", "\n").replace("\r", "\n").split("\n"):
        if not line:
            break  # end of the main section
        if line.startswith(" ") and last:
            attrs[last] += line[1:]
            continue
        name, _, value = line.partition(":")
        last = name.strip()
        attrs[last] = value.strip()
    return attrs


def classpath_entries(value):
    """The jars of a `-cp` value: `dir/*` stands for every jar in dir, in name order."""
    jars = []
    for part in value.split(":"):
        if part.endswith("/*"):
            jars.extend(sorted(glob.glob(part[:-1] + "*.jar")))
        elif part:
            jars.append(part)
    return jars


def launcher_command(launcher):
    """(main class or None, classpath jars) of the launcher's `exec java` line."""
    try:
        with open(launcher, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError as e:
        raise Unavailable(f"cannot read {launcher}: {e.strerror}")
    line = next((l for l in text.splitlines() if re.match(r"^\s*exec\s+java\b", l)), None)
    if line is None:
        raise Unavailable(f"{launcher} has no 'exec java' line")
    words = shlex.split(expand(line, shell_assignments(text)), comments=True)[2:]
    main, jars = None, []
    i = 0
    while i < len(words):
        w = words[i]
        if w in ("-cp", "-classpath", "--class-path") and i + 1 < len(words):
            jars = classpath_entries(words[i + 1])
            i += 2
        elif w == "-jar" and i + 1 < len(words):
            jars = [words[i + 1]]
            break
        elif w.startswith("-"):
            i += 1
        else:
            main = w
            break
    if not jars:
        raise Unavailable(f"no classpath found in {launcher}")
    return main, jars


def with_manifest_classpath(jars):
    """The jars in search order, each followed by the jars its manifest's Class-Path names (relative
    entries resolve against the jar's folder); missing jars are left out as the JVM leaves them out."""
    seen, out = set(), []

    def visit(jar):
        if not os.path.isfile(jar):
            return
        key = os.path.realpath(jar)
        if key in seen:
            return
        seen.add(key)
        out.append(jar)
        for entry in read_manifest(jar).get("Class-Path", "").split():
            visit(entry if os.path.isabs(entry) else os.path.join(os.path.dirname(jar), entry))

    for jar in jars:
        visit(jar)
    return out


def resolve(launcher):
    main, jars = launcher_command(launcher)
    missing = [j for j in jars if not os.path.isfile(j)]
    if missing:
        raise Unavailable(f"{launcher} needs missing jars: {' '.join(missing)}")
    if main is None:
        main = read_manifest(jars[0]).get("Main-Class")
    if not main:
        raise Unavailable(f"no main class found for {launcher}")
    return main, with_manifest_classpath(jars)


def skip(name):
    return (name in ("META-INF/MANIFEST.MF", "META-INF/INDEX.LIST")
            or SIGNATURE.match(name) is not None
            or name == "module-info.class" or name.endswith("/module-info.class"))


def merge(main, jars, output):
    entries, services, order = {}, {}, []
    for jar in jars:
        with zipfile.ZipFile(jar) as z:
            for info in z.infolist():
                name = info.filename
                if skip(name):
                    continue
                if name.startswith("META-INF/services/") and not name.endswith("/"):
                    lines = services.setdefault(name, [])
                    if name not in entries:
                        entries[name] = None
                        order.append(name)
                    for l in z.read(name).decode("utf-8").splitlines():
                        if l.strip() and l not in lines:
                            lines.append(l)
                    continue
                if name in entries:
                    continue
                entries[name] = None if name.endswith("/") else z.read(name)
                order.append(name)

    manifest = f"Manifest-Version: 1.0\r\nMain-Class: {main}\r\nCreated-By: velto build\r\n\r\n"
    tmp = output + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as out:
        def put(name, data, directory=False):
            info = zipfile.ZipInfo(name, FIXED_TIME)
            info.external_attr = (0o40755 << 16) | 0x10 if directory else 0o100644 << 16
            info.compress_type = zipfile.ZIP_STORED if directory else zipfile.ZIP_DEFLATED
            out.writestr(info, data)

        put("META-INF/", b"", directory=True)
        put("META-INF/MANIFEST.MF", manifest.encode())
        for name in order:
            if name == "META-INF/":
                continue
            if name in services:
                put(name, ("\n".join(services[name]) + "\n").encode())
            elif name.endswith("/"):
                put(name, b"", directory=True)
            else:
                put(name, entries[name])
    os.replace(tmp, output)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--launcher", required=True, help="the tool's Debian launcher script")
    parser.add_argument("--output", help="the merged jar to write")
    parser.add_argument("--list", action="store_true", help="print the main class and the jars, one a line")
    args = parser.parse_args()
    try:
        main_class, jars = resolve(args.launcher)
    except Unavailable as e:
        print(f"merge_jars: {e}", file=sys.stderr)
        return UNAVAILABLE
    if args.list:
        print(main_class)
        for jar in jars:
            print(jar)
    if args.output:
        merge(main_class, jars, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
