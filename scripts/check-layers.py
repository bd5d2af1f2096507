#!/usr/bin/python3
"""Checks every #include of src/ against the layer order, since every target sees the whole of src/.

Dependencies point down: app -> service, ecommerce, exports -> util -> platform. The subsystems
service, ecommerce and exports never include one another, and nothing below src/app includes app.
Inside platform the order is that of the targets' links; the widget helpers of util/ui sit above
util; in src/app the jobs and the configuration never include the window.

Usage: check-layers.py [SRC_DIR]   (default: the src/ beside this script's folder)
Prints each include that breaks the order as FILE:LINE: the include: why, and exits 1.
"""

import os
import re
import sys

PLATFORM = {
    "platform/core": set(),
    "platform/db": {"platform/core"},
    "platform/loop": {"platform/core"},
    "platform/net": {"platform/core"},
    "platform/ini": {"platform/core"},
    "platform/rest": {"platform/core", "platform/db"},
    "platform/report": {"platform/core", "platform/db", "platform/loop"},
}
BELOW_UTIL = set(PLATFORM)
UTIL = {"util", "util/ui"}
SUBSYSTEMS = {"service", "ecommerce", "exports"}
BELOW_APP = BELOW_UTIL | UTIL | SUBSYSTEMS

# Each room of src/ and the rooms it may include besides itself.
MAY_INCLUDE = dict(PLATFORM)
MAY_INCLUDE.update({
    "util": BELOW_UTIL,
    "util/ui": BELOW_UTIL | {"util"},
    "service": BELOW_UTIL | UTIL,
    "ecommerce": BELOW_UTIL | UTIL,
    "exports": BELOW_UTIL | UTIL,
    # The configuration file is read by the window, the jobs and the tools.
    "app/configuracao": BELOW_APP,
    # The jobs library does not link the window.
    "app/jobs": BELOW_APP | {"app/configuracao"},
    "app/tools": BELOW_APP | {"app/configuracao"},
    "app": BELOW_APP | {"app/configuracao", "app/jobs"},
})

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".cpp.in", ".h.in")


def room_of(path):
    """The room of a path relative to src/, or None when it has no place in the order."""
    parts = path.split("/")
    if parts[0] == "platform" and len(parts) > 2:
        room = "platform/" + parts[1]
    elif parts[0] == "util":
        room = "util/ui" if len(parts) > 2 and parts[1] == "ui" else "util"
    elif parts[0] == "app":
        if len(parts) > 2 and parts[1] in ("jobs", "tools"):
            room = "app/" + parts[1]
        elif len(parts) == 2 and parts[1].split(".")[0] == "Configuracao":
            room = "app/configuracao"
        else:
            room = "app"
    else:
        room = parts[0]
    return room if len(parts) > 1 and room in MAY_INCLUDE else None


def resolve(src, including, target, quoted):
    """The included file relative to src/, or None when it is not one of ours."""
    bases = [os.path.dirname(including)] if quoted else []
    bases.append("")
    for base in bases:
        candidate = os.path.normpath(os.path.join(base, target))
        if not candidate.startswith("..") and os.path.isfile(os.path.join(src, candidate)):
            return candidate.replace(os.sep, "/")
    return None


def check(src):
    faults = []
    for folder, _, files in sorted(os.walk(src)):
        for name in sorted(files):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.relpath(os.path.join(folder, name), src).replace(os.sep, "/")
            room = room_of(path)
            shown = "src/" + path
            if room is None:
                faults.append(f"{shown}: its folder has no place in the layer order (scripts/check-layers.py)")
                continue
            with open(os.path.join(src, path), encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = match.group(1) or match.group(2)
                    included = resolve(src, path, target, match.group(1) is not None)
                    if included is None:
                        continue
                    other = room_of(included)
                    if other is None or other == room or other in MAY_INCLUDE[room]:
                        continue
                    faults.append(f"{shown}:{number}: {line.strip()}: {room} may not include {other}")
    return faults


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    if not os.path.isdir(src):
        print(f"check-layers: no folder {src}", file=sys.stderr)
        return 2
    faults = check(src)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check-layers: {len(faults)} include(s) break the layer order", file=sys.stderr)
        return 1
    print("check-layers: every include keeps the layer order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
