#!/usr/bin/env python3
"""The include rules hold for the source tree, and the check fails on each rule broken on purpose
in a small tree of its own."""
import os
import subprocess
import sys
import tempfile

CHECK, SOURCE_ROOT, QT_ROOT = sys.argv[1:4]

# Each case: the files of a tree ({path: text}) and a piece of the message it must fail with.
BROKEN = [
    ("core includes gui", {"core/a/A.h": '#include "gui/w/W.h"\n', "gui/w/W.h": ""},
     "core/ may not include gui/"),
    ("core includes cli", {"core/a/A.cpp": '#include "cli/C.h"\n', "cli/C.h": ""},
     "core/ may not include cli/"),
    ("core includes a widget", {"core/a/A.cpp": "#include <QWidget>\n"}, "<QWidget> of QtWidgets"),
    ("core includes Qt Gui", {"core/a/A.cpp": "#include <QtGui/QColor>\n"}, "of QtGui"),
    ("cli includes gui", {"cli/C.cpp": '#include "gui/w/W.h"\n', "gui/w/W.h": ""},
     "cli/ may not include gui/"),
    ("gui includes app", {"gui/w/W.cpp": '#include "app/App.h"\n', "app/App.h": ""},
     "gui/ may not include app/"),
    ("two core folders include each other",
     {"core/a/A.h": '#include "core/b/B.h"\n', "core/b/B.h": '#include "core/a/A.h"\n'},
     "core/a -> core/b -> core/a"),
    ("a longer cycle", {"gui/x/X.h": '#include "gui/y/Y.h"\n', "gui/y/Y.h": '#include "gui/z/Z.h"\n',
                        "gui/z/Z.h": '#include "gui/x/X.h"\n'}, "folders include each other"),
]

ALLOWED = {"core/a/A.cpp": '#include "core/b/B.h"\n#include <QString>\n#include <QDBusMessage>\n',
           "core/b/B.h": "#include <vector>\n", "cli/C.cpp": '#include "core/a/A.h"\n',
           "gui/w/W.cpp": '#include "core/a/A.h"\n#include <QWidget>\n',
           "app/main.cpp": '#include "gui/w/W.h"\n#include "cli/C.h"\n'}


def run(root):
    return subprocess.run([sys.executable, CHECK, root, QT_ROOT], capture_output=True, text=True)


def tree(files):
    root = tempfile.mkdtemp()
    for path, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w") as f:
            f.write(text)
    return root


failures = []
result = run(SOURCE_ROOT)
if result.returncode != 0:
    failures.append("the source tree breaks the rules:\n" + result.stdout)
result = run(tree(ALLOWED))
if result.returncode != 0:
    failures.append("a tree that keeps the rules fails:\n" + result.stdout)
for name, files, message in BROKEN:
    result = run(tree(files))
    if result.returncode != 1 or message not in result.stdout:
        failures.append(f"{name}: exit {result.returncode}, output {result.stdout!r}, "
                        f"expected {message!r}")
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
