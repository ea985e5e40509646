#!/usr/bin/env python3
"""Checks that includes point down the layers of the tree: scripts/layers.py

Each row is a layer, lowest first. A file may include what lies in its own folder of a row, or in any row below;
folders that share a row don't include each other. The deepest folder named decides a file's row. Tests and
benchmarks may include anything.
"""
import pathlib
import re
import subprocess
import sys

LAYERS = [
    ["support"],
    ["api/http"],  # a framework that knows nothing of Orrivane
    ["graph_store"],
    ["project_store"],
    ["embedding"],
    ["physics"],
    ["inference/base"],
    ["inference/claude", "inference/deepseek", "inference/openai"],
    ["inference"],
    ["search"],
    ["engine/core"],
    ["engine/briefs"],
    ["engine/socratic"],
    ["engine/counsel"],
    ["engine/moral_test"],
    ["engine/graph_building"],
    ["engine/audit"],
    ["engine/organisation"],
    ["engine/decide"],
    ["engine/dialogue"],
    ["engine/collective"],
    ["engine"],
    ["session", "vantage_engine"],
    ["api/core"],  # graphs, who pays and side files, for every group of endpoints
    ["api/editor", "api/records"],
    ["api", "terminal"],
]

FOLDERS = {folder: row for row, folders in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def place(path):
    """The deepest folder of the table that holds the path, or None."""
    parts = pathlib.PurePosixPath(path).parts[:-1]
    for depth in range(len(parts), 0, -1):
        folder = "/".join(parts[:depth])
        if folder in FOLDERS:
            return folder
    return None


def violations(source):
    home = place(source)
    if home is None:
        return
    text = pathlib.Path(source).read_text(encoding="utf-8")
    for match in INCLUDE.finditer(text):
        target = place(match.group(1))
        if target is None or target == home or FOLDERS[target] < FOLDERS[home]:
            continue
        line = text.count("\n", 0, match.start()) + 1
        yield f"{source}:{line}: {home} includes {match.group(1)}, which lies in {target}"


def main():
    listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard", "*.h", "*.cpp"],
                            check=True, capture_output=True, text=True).stdout.split()
    found = [problem for source in listed for problem in violations(source)]
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
