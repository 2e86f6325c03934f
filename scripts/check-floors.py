#!/usr/bin/env python3
"""Checks that no include of the module's sources runs up the floors.

Each folder of the module is a floor; a source may include headers of its own floor and
of the floors below it, never of one above. Run from anywhere:

    python3 scripts/check-floors.py [checkout]     # prints every include between floors

Exits 1 and names each include that runs up, or each folder of the module's sources that
has no floor (a new folder needs its place in FLOORS first). Standard library only.
"""
import os
import re
import sys

# Bottom first.
FLOORS = ["resources", "vcl", "environment", "shellext", "cryptmenu", "server", "setup", "module", "check"]
SOURCE_SUFFIXES = (".cpp", ".h", ".c", ".S", ".rc", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def floor_of_include(name, own):
    """The floor an include names: 'folder/...' or, without a folder, the includer's own."""
    head = name.split("/", 1)[0] if "/" in name else own
    return head


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    level = {name: i for i, name in enumerate(FLOORS)}
    faults = []
    edges = {}
    for folder in FLOORS:
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            continue
        for entry in sorted(os.listdir(path)):
            if not entry.endswith(SOURCE_SUFFIXES):
                continue
            with open(os.path.join(path, entry), encoding="latin-1") as f:
                text = f.read()
            for name in INCLUDE.findall(text):
                target = floor_of_include(name, folder)
                if target not in level:
                    # Generated headers (Version.h, ModuleIdentifiers.h) and the build's own.
                    continue
                if target != folder:
                    edges.setdefault((folder, target), []).append(f"{folder}/{entry}")
                if level[target] > level[folder]:
                    faults.append(f"{folder}/{entry} includes {name}: {target}/ is above {folder}/")
    # A folder of the module's sources that is not a floor would escape the check.
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        units = re.search(r"set\(VIDADAZUROVA_UNIT_DIRS ([^)]*)\)", f.read())
    for unit in (units.group(1).split() if units else []):
        if unit not in level:
            faults.append(f"{unit}/ builds into the module but has no floor in {os.path.basename(__file__)}")
    for (low_high, users) in sorted(edges.items(), key=lambda e: (level[e[0][0]], level[e[0][1]])):
        print(f"{low_high[0]}/ -> {low_high[1]}/  ({len(users)} includes)")
    for fault in faults:
        print("UP THE FLOORS: " + fault)
    print("floors, bottom first: " + ", ".join(FLOORS))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
