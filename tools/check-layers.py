#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder it may not use.

The folders are layers, each using only those below it:
    platform  <  data  <  net  <  convert  <  relay, assist  <  app
(assist uses nothing of convert or relay). The tests' support files are held
to the layer of the support library that tests/CMakeLists.txt names them
under (gui is app's Qt side): they include no header of a layer above it, nor
a support header of a library above it. Run from anywhere: the folders are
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
# The test support's layers beyond the folders: app's Qt side may use all of app.
SUPPORT_BELOW = dict(BELOW, gui=BELOW["app"] | {"app"})
# Quoted and angled alike: <app/x.h> finds the same header as "app/x.h".
INCLUDE = re.compile(r'^\s*#\s*include\s+["<]([a-z_]+)/', re.MULTILINE)
SUPPORT_INCLUDE = re.compile(r'^\s*#\s*include\s+["<]tests/support/([\w.]+)\.h[">]', re.MULTILINE)
SUPPORT_CALL = re.compile(r"^\s*quellbo_test_support\((\w+)(.*?)\)\s*$", re.MULTILINE | re.DOTALL)
SUPPORT_SOURCE = re.compile(r"support/(\w+)\.cpp")


def support_layers(root):
    """Each support file's stem and the layer of the library it is built in."""
    layers = {}
    text = (root / "tests" / "CMakeLists.txt").read_text(encoding="utf-8")
    for layer, arguments in SUPPORT_CALL.findall(text):
        for stem in SUPPORT_SOURCE.findall(arguments):
            layers[stem] = layer
    return layers


def support_mistakes(root):
    layers = support_layers(root)
    # Each layer with those it may use; a library's own layer is below it too.
    usable = {layer: below | {layer} for layer, below in SUPPORT_BELOW.items()}
    wrong = []
    for path in sorted((root / "tests" / "support").glob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        name = path.relative_to(root)
        layer = layers.get(path.stem)
        if layer not in usable:
            wrong.append(f"{name} is in no test support library of a known layer")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for used in INCLUDE.findall(text):
            if used in BELOW and used not in usable[layer]:
                wrong.append(f"{name} includes {used}/, which lies above or beside the {layer} support")
        for stem in SUPPORT_INCLUDE.findall(text):
            if layers.get(stem) not in usable[layer]:
                wrong.append(f"{name} includes tests/support/{stem}.h of the {layers.get(stem)} support, "
                             f"above or beside the {layer} support")
    return wrong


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
    wrong += support_mistakes(root)
    for line in wrong:
        print(line)
    if wrong:
        return 1
    print(f"layers: every include of {', '.join(BELOW)} and of the test support goes downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
