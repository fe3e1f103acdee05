#!/usr/bin/env python3
"""Checks the include rules of the source tree: a folder is a library.

  core/  includes only core/, and of Qt only modules without a window system;
  cli/   includes core/ and cli/;
  gui/   includes core/ and gui/;
  app/   may include all of them.

and no two folders (core/measure, gui/mainwnd, cli, ...) include each other, directly or round
a longer cycle. Usage: check_includes.py SOURCE_ROOT QT_INCLUDE_ROOT. Prints each broken rule
and exits 1 when there is one.
"""
import os
import re
import sys

LAYERS = {"core": {"core"}, "cli": {"core", "cli"}, "gui": {"core", "gui"},
          "app": {"core", "cli", "gui", "app"}}
CORE_QT_MODULES = {"QtCore", "QtDBus", "QtSql", "QtNetwork", "QtConcurrent"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def folder_of(path):
    """The library folder a file belongs to: core/<sub> or the top-level folder."""
    parts = path.split("/")
    if parts[0] == "core" and len(parts) > 2:
        return "core/" + parts[1]
    if parts[0] == "gui" and len(parts) > 2:
        return "gui/" + parts[1]
    return parts[0]


def qt_module_of(header, qt_root):
    if "/" in header:
        return header.split("/")[0]
    for module in sorted(os.listdir(qt_root)):
        if os.path.isfile(os.path.join(qt_root, module, header)):
            return module
    return None


def sources(root):
    for top in LAYERS:
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    full = os.path.join(dirpath, name)
                    yield os.path.relpath(full, root).replace(os.sep, "/"), full


def find_cycle(graph):
    """One cycle of the folder graph as a list of folders, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def check(root, qt_root):
    errors = []
    graph = {}
    for rel, full in sources(root):
        top = rel.split("/")[0]
        with open(full, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for kind, header in INCLUDE.findall(text):
            if kind == '"':
                target_top = header.split("/")[0]
                if target_top not in LAYERS:
                    continue
                if target_top not in LAYERS[top]:
                    errors.append(f"{rel}: includes {header}: {top}/ may not include {target_top}/")
                source, target = folder_of(rel), folder_of(header)
                if source != target:
                    graph.setdefault(source, set()).add(target)
            elif top == "core" and header.startswith("Q"):
                module = qt_module_of(header, qt_root)
                if module is not None and module not in CORE_QT_MODULES:
                    errors.append(f"{rel}: includes <{header}> of {module}: core/ has no window")
    cycle = find_cycle(graph)
    if cycle:
        errors.append("folders include each other: " + " -> ".join(cycle))
    return errors


def main():
    if len(sys.argv) != 3:
        print("usage: check_includes.py SOURCE_ROOT QT_INCLUDE_ROOT", file=sys.stderr)
        return 2
    errors = check(sys.argv[1], sys.argv[2])
    for error in errors:
        print(error)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
