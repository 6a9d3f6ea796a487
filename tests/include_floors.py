#!/usr/bin/env python3
"""Fails when a folder of the program includes a folder above it, or Qt outside the window.

The floors, each on the ones before it:
    platform
    nfe (on platform)            cloudclient (on platform)
    sefaz (on nfe)
    core (on platform, nfe, sefaz, cloudclient)
    pos (on core)
    app: the controller, start-up and the services of the steps (on pos)
    app/ui and app/main.cpp: the Qt window and the program (on app)
Inside a folder, some units stand on floors of their own too (UNIT_FLOORS): the XML layer's
encodings, parse, walk of a text's documents and text functions, each below what uses it.
tests/, tools/ and bench/ sit on top of them all and are not read. Every `#include "..."`
is placed by its first folder (app/ui/ and app/main.cpp count as the window's floor); an
include with no known folder is found beside the including file, and one found nowhere
(a generated header) is left alone. Qt headers (`#include <Q...>`) belong to the window's
floor only. Each fault is printed as file:line with the include and the two floors.

Run with the source folder as its argument.
"""
import pathlib
import re
import sys

# what each floor may include, itself included
ALLOWED = {
    "platform": {"platform"},
    "nfe": {"platform", "nfe"},
    "cloudclient": {"platform", "cloudclient"},
    "sefaz": {"platform", "nfe", "sefaz"},
    "core": {"platform", "nfe", "sefaz", "cloudclient", "core"},
    "pos": {"platform", "nfe", "sefaz", "cloudclient", "core", "pos"},
    "app": {"platform", "nfe", "sefaz", "cloudclient", "core", "pos", "app"},
    "app/ui": {"platform", "nfe", "sefaz", "cloudclient", "core", "pos", "app", "app/ui"},
}
QT_FLOOR = "app/ui"
# Units of one folder on floors of their own, lowest first: a unit (its .h and .cpp) may
# include the units of its floor and of the floors below; units not listed are not held.
UNIT_FLOORS = {
    "nfe/xml": [
        ["xml_exception", "tamanho_xml", "erros_do_parser"],
        ["inicio_do_documento", "fim_de_elemento"],
        ["codificacao"],
        ["parse_seguro"],
        ["documentos_do_texto", "xml_document"],
        ["xml_text"],
    ],
}
# the folders read (app/ui is read within app, as its own floor)
FOLDERS = ("platform", "nfe", "cloudclient", "sefaz", "core", "pos", "app")
# folders above every floor: nothing of the program includes them
TOP = ("tests", "tools", "bench")
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".inc")

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
QT_INCLUDE = re.compile(r"^\s*#\s*include\s*<(Q[A-Za-z]*(?:/[^>]*)?|Qt[A-Za-z]*/[^>]*)>")


def floor_of_path(rel):
    """The floor of a path relative to the source folder, or None outside the floors."""
    if rel == "app/main.cpp" or rel.startswith("app/ui/"):
        return "app/ui"
    top = rel.split("/", 1)[0]
    if top in ALLOWED:
        return top
    if top in TOP:
        return top
    return None


def floor_of_include(root, including, target):
    """The floor an include reaches, or None for a header found nowhere."""
    first = target.split("/", 1)[0]
    if "/" in target and (first in ALLOWED or first in TOP):
        return floor_of_path(target)
    beside = (root / including).parent / target
    if beside.exists():
        return floor_of_path(beside.resolve().relative_to(root.resolve()).as_posix())
    return None


def unit_floor(rel):
    """(folder, floor number, unit) of a path among UNIT_FLOORS, or None."""
    folder, _, name = rel.rpartition("/")
    unit = name.rsplit(".", 1)[0]
    for number, units in enumerate(UNIT_FLOORS.get(folder, [])):
        if unit in units:
            return folder, number, unit
    return None


def unit_fault(root, rel, target):
    """Why an include runs up the floors of its folder's units, or None."""
    here = unit_floor(rel)
    if here is None:
        return None
    beside = (pathlib.Path(root) / rel).parent / target
    if "/" in target:
        reached = unit_floor(target)
    elif beside.exists():
        reached = unit_floor(beside.resolve().relative_to(pathlib.Path(root).resolve()).as_posix())
    else:
        reached = None
    if reached is None or reached[0] != here[0] or reached[1] <= here[1]:
        return None
    return f"{here[2]} may not include {reached[2]}, a unit above it in {here[0]}"


def faults(root):
    root = pathlib.Path(root)
    found = []
    for folder in FOLDERS:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            rel = path.relative_to(root).as_posix()
            floor = floor_of_path(rel)
            for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if m:
                    reached = floor_of_include(root, rel, m.group(1))
                    if reached is not None and reached not in ALLOWED[floor]:
                        found.append(f'{rel}:{number}: #include "{m.group(1)}": {floor} may not include {reached}')
                    elif (why := unit_fault(root, rel, m.group(1))) is not None:
                        found.append(f'{rel}:{number}: #include "{m.group(1)}": {why}')
                    continue
                m = QT_INCLUDE.match(line)
                if m and floor != QT_FLOOR:
                    found.append(f"{rel}:{number}: #include <{m.group(1)}>: Qt belongs to app/ui and app/main.cpp")
    return found


def main(argv):
    if len(argv) != 2:
        print("usage: include_floors.py SOURCE_FOLDER", file=sys.stderr)
        return 2
    found = faults(argv[1])
    for f in found:
        print(f)
    if found:
        print(f"{len(found)} include(s) against the floors", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
