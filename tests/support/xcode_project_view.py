#!/usr/bin/env python3
"""Reads an Xcode project with Debian's openstep_plist (a reader independent of velto's) and prints what the tests
check as JSON:

  {"errors": [...], "objectVersion": "...", "targets": {name: {"productType", "phases": {phase: [files]},
   "configurations": {name: buildSettings}}}, "attributes": {...}, "groups": {group path: [child names]},
   "fileRefs": [{"path", "sourceTree", "name"}]}

errors lists references that name no object, build files that no phase lists or whose file is gone, and objects
that no reference reaches from the root object although they were reached in BEFORE (when given).

Usage: xcode_project_view.py AFTER/project.pbxproj [BEFORE/project.pbxproj]
"""
import json
import sys

import openstep_plist

# The members whose values are references to objects.
REFERENCE_KEYS = {
    "buildConfigurationList", "buildConfigurations", "buildPhases", "children", "containerPortal", "dependencies",
    "exceptions", "fileRef", "files", "fileSystemSynchronizedGroups", "mainGroup", "packageProductDependencies",
    "packageReferences", "productRef", "productRefGroup", "productReference", "rootObject", "target", "targetProxy",
    "targets",
}


def load(path):
    with open(path, encoding="utf-8") as f:
        return openstep_plist.load(f)


def strings_in(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, list):
        for item in value:
            yield from strings_in(item)
    elif isinstance(value, dict):
        for item in value.values():
            yield from strings_in(item)


def reachable(project):
    objects = project["objects"]
    seen, pending = set(), [project["rootObject"]]
    while pending:
        oid = pending.pop()
        if oid in seen or oid not in objects:
            continue
        seen.add(oid)
        pending.extend(s for s in strings_in(objects[oid]) if s in objects)
    return seen


def errors_of(project, before):
    objects = project["objects"]
    errors = []
    for oid, obj in objects.items():
        if not isinstance(obj, dict) or "isa" not in obj:
            errors.append(f"{oid} is no object")
            continue
        for key, value in obj.items():
            if key not in REFERENCE_KEYS:
                continue
            for ref in value if isinstance(value, list) else [value]:
                if ref not in objects:
                    errors.append(f"{oid}.{key} names {ref}, which is no object")
    listed = {f for obj in objects.values() if obj.get("isa", "").endswith("BuildPhase") for f in obj.get("files", [])}
    for oid, obj in objects.items():
        if obj.get("isa") != "PBXBuildFile":
            continue
        if oid not in listed:
            errors.append(f"build file {oid} is in no phase")
        if "fileRef" not in obj and "productRef" not in obj:
            errors.append(f"build file {oid} has no file")
    if project["rootObject"] not in objects:
        errors.append("the root object is missing")
    if before is not None:
        was = reachable(before)
        now = reachable(project)
        for oid in sorted(set(objects) - now):
            if oid in was or oid not in before["objects"]:
                errors.append(f"{oid} ({objects[oid].get('isa')}) is no longer reachable")
    return errors


def name_of(objects, oid):
    obj = objects.get(oid, {})
    return obj.get("name") or obj.get("path", "").rsplit("/", 1)[-1] or oid


def view(project, before):
    objects = project["objects"]
    root = objects[project["rootObject"]]
    targets = {}
    for tid in root.get("targets", []):
        target = objects[tid]
        phases = {}
        for pid in target.get("buildPhases", []):
            phase = objects[pid]
            label = phase.get("name") or phase["isa"]
            files = []
            for bid in phase.get("files", []):
                build_file = objects.get(bid, {})
                entry = name_of(objects, build_file.get("fileRef", ""))
                attributes = build_file.get("settings", {}).get("ATTRIBUTES")
                files.append(entry + (" " + ",".join(attributes) if attributes else ""))
            phases[label] = files
        configurations = {}
        for cid in objects[target["buildConfigurationList"]]["buildConfigurations"]:
            configurations[objects[cid]["name"]] = objects[cid].get("buildSettings", {})
        targets[target["name"]] = {"productType": target.get("productType"), "phases": phases,
                                   "configurations": configurations}
    groups = {}

    def walk(gid, path):
        group = objects[gid]
        groups[path] = [name_of(objects, c) for c in group.get("children", [])]
        for child in group.get("children", []):
            if objects.get(child, {}).get("isa") == "PBXGroup":
                walk(child, f"{path}/{name_of(objects, child)}")

    walk(root["mainGroup"], "")
    file_refs = sorted(
        ({"path": o.get("path", ""), "sourceTree": o.get("sourceTree", ""), "name": o.get("name", "")}
         for o in objects.values() if o.get("isa") == "PBXFileReference"),
        key=lambda r: (r["path"], r["sourceTree"]))
    return {"errors": errors_of(project, before), "objectVersion": project.get("objectVersion"),
            "targets": targets, "attributes": root.get("attributes", {}), "groups": groups, "fileRefs": file_refs}


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    before = load(sys.argv[2]) if len(sys.argv) == 3 else None
    json.dump(view(load(sys.argv[1]), before), sys.stdout, ensure_ascii=False, indent=1, sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
