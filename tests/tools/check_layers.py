#!/usr/bin/env python3
"""Layers only look down: every source folder includes only its own folder
and the folders below it.

    core < onlinedisk/types < config < net < onlinedisk < manager/types
         < backup < sync < manager < service < monitor/model < monitor

onlinedisk/types holds the online disk's records that the settings and the
storage requests use too; it depends on core only, so it sits right above it.
manager/types holds the manager's task interface, which the backup engine and
folder sync implement; it sits right below backup. monitor/model holds the
monitor's window-free behaviour and must not reach the windows of monitor/.

A folder's files are its .h/.cpp files and those of its subfolders, except
subfolders that are layers of their own (onlinedisk/types is not part of
onlinedisk, manager/types not part of manager, monitor/model not part of monitor). Includes are the quoted ones written from the checkout root
("net/ZorvikHTTP.h"); an include of a layer above the file's own fails the
check with the file, line and include named. Tests, tools and benchmarks may
include anything.

Usage: check_layers.py <checkout>       check the checkout
       check_layers.py --self-test      check that a wrong include is caught
"""
import os
import re
import sys
import tempfile

LAYERS = ["core", "onlinedisk/types", "config", "net", "onlinedisk", "manager/types", "backup", "sync", "manager",
          "service", "monitor/model", "monitor"]
RANK = {name: rank for rank, name in enumerate(LAYERS)}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl")


def layer_of(path):
    """The layer a checkout-relative path belongs to: the longest layer
    folder it lies in, or None."""
    best = None
    for name in LAYERS:
        if path == name or path.startswith(name + "/"):
            if best is None or len(name) > len(best):
                best = name
    return best


def check(root):
    problems = []
    for top in sorted({name.split("/")[0] for name in LAYERS}):
        folder = os.path.join(root, top)
        for directory, _, files in os.walk(folder):
            for file_name in sorted(files):
                if not file_name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(directory, file_name), root).replace(os.sep, "/")
                own = layer_of(path)
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        target = layer_of(match.group(1))
                        if target is not None and RANK[target] > RANK[own]:
                            problems.append(f"{path}:{number}: {own}/ includes {match.group(1)} from {target}/ above it")
    return problems


def self_test():
    with tempfile.TemporaryDirectory() as root:
        def write(path, text):
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        write("core/A.h", '#include "core/B.h"\n')
        write("config/C.cpp", '#include "core/A.h"\n#include <vector>\n')
        write("onlinedisk/types/T.h", '#include "core/A.h"\n')
        write("onlinedisk/D.cpp", '#include "onlinedisk/types/T.h"\n#include "net/N.h"\n')
        write("backup/B.cpp", '#include "onlinedisk/D.h"\n#include "manager/types/M.h"\n')
        write("manager/types/M.h", '#include "onlinedisk/types/T.h"\n')
        if check(root):
            return ["self-test: a tree that keeps the layers was refused: " + "; ".join(check(root))]
        write("onlinedisk/types/Bad.h", '#include "config/BucketConfig.h"\n')
        write("config/Bad.cpp", '  #  include "net/ZorvikHTTP.h"\n')
        write("core/platform/Bad.cpp", '#include "monitor/dialogs/X.h"\n')
        write("manager/types/Bad.h", '#include "backup/B.h"\n')
        found = check(root)
        expected = ["config/Bad.cpp:1", "core/platform/Bad.cpp:1", "manager/types/Bad.h:1", "onlinedisk/types/Bad.h:1"]
        if [p.split(": ")[0] for p in found] != expected:
            return [f"self-test: expected {expected}, found {found}"]
    return []


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        problems = self_test()
    elif len(argv) == 2:
        problems = check(argv[1])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
