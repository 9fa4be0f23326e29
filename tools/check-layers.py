#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder it may not use.

The folders are layers, each using only those below it:
    platform  <  data  <  net  <  convert  <  relay, assist  <  app
(assist uses nothing of convert or relay). Run from anywhere: the folders are
found beside this script.
"""

import pathlib
import re
import sys

BELOW = {
    "platform": set(),
    "data": {"platform"},
    "net": {"platform", "data"},
    "convert": {"platform", "data", "net"},
    "relay": {"platform", "data", "net", "convert"},
    "assist": {"platform", "data", "net"},
    "app": {"platform", "data", "net", "convert", "relay", "assist"},
    "browser": {"platform", "data", "net", "convert", "relay", "assist", "app"},
}
# Quoted and angled alike: <app/x.h> finds the same header as "app/x.h".
INCLUDE = re.compile(r'^\s*#\s*include\s+["<]([a-z_]+)/', re.MULTILINE)


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    wrong = []
    for folder, below in BELOW.items():
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for used in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                if used in BELOW and used != folder and used not in below:
                    wrong.append(f"{path.relative_to(root)} includes {used}/, which lies above or beside {folder}/")
    for line in wrong:
        print(line)
    if wrong:
        return 1
    print(f"layers: every include of {', '.join(BELOW)} goes downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
