#!/usr/bin/env python3
"""Checks the code's structure, as the tests run it:
- no cycle of #include "..." between files in source/ and tools/, nor between units (a header
  and its source counted as one);
- source/vt/ includes nothing of source/Processor/ (it is the code another plug-in could take),
  and the processor's engine (source/Processor/engine/) nothing of its window or its presets,
  nor of the processor around it;
- the render tool's folders depend one way: cli -> core -> the rest -> source/, and the
  folders of the rest on each other without a cycle; source/ includes nothing of tools/;
- no function in source/ or tools/ longer than 80 lines.
Prints what breaks a rule and exits 1; exits 0 when all hold.
    scripts/check-structure.py [--max-lines N] [--root DIR]"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Folders that may not include from others: (who, what it may not include, why).
FORBIDDEN = [
    ("source/vt/", "source/Processor/", "the shared code must not depend on the processor"),
    ("source/Processor/engine/", "source/Processor/window/", "the engine must not depend on the window"),
    ("source/Processor/engine/", "source/Processor/presets/", "the engine must not depend on the presets"),
]
ENGINE = "source/Processor/engine/"
SHELL = "source/Processor/"
FOLDERS = ["source", "tools"]
INCLUDE_ROOTS = ["", "source", "tools/render"]  # as the build's include directories have them
RENDER = "tools/render/"
MAX_LINES = 80

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def sources():
    for folder in FOLDERS:
        for top, _, names in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp", ".c")):
                    yield os.path.relpath(os.path.join(top, name), ROOT)


def resolve(including, target):
    for base in [os.path.dirname(including)] + INCLUDE_ROOTS:
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(os.path.join(ROOT, candidate)):
            return candidate
    return None  # a generated or third-party header


def include_graph(files):
    graph = {}
    for f in files:
        with open(os.path.join(ROOT, f), encoding="utf-8") as text:
            targets = [resolve(f, m.group(1)) for m in map(INCLUDE.match, text) if m]
        graph[f] = sorted({t for t in targets if t is not None})
    return graph


def cycles(graph):
    """Every strongly connected component of more than one node, or a node including itself."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in graph.get(node, []):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.append(top)
                if top == node:
                    break
            if len(component) > 1 or node in graph.get(node, []):
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for node in graph:
        if node not in index:
            visit(node)
    return found


def unit(path):
    """A header and its source are one unit: the path without its extension."""
    return os.path.splitext(path)[0]


def unit_graph(graph):
    units = {}
    for f, targets in graph.items():
        units.setdefault(unit(f), set()).update(unit(t) for t in targets if unit(t) != unit(f))
    return {k: sorted(v) for k, v in units.items()}


def folder_problems(graph):
    problems = []
    for f, targets in graph.items():
        for t in targets:
            for who, what, why in FORBIDDEN:
                if f.startswith(who) and t.startswith(what):
                    problems.append(f"{f} includes {t}: {why}")
            if f.startswith(ENGINE) and os.path.dirname(t) + "/" == SHELL:
                problems.append(f"{f} includes {t}: the engine must not depend on the processor around it")
    return problems


def render_folder(path):
    if not path.startswith(RENDER):
        return None
    rest = path[len(RENDER):]
    return rest.split("/")[0] if "/" in rest else "main"


def layer_problems(graph):
    rank = {"main": 3, "cli": 2, "core": 1}
    problems, folder_edges = [], {}
    for f, targets in graph.items():
        for t in targets:
            if f.startswith("source/") and t.startswith("tools/"):
                problems.append(f"{f} includes {t}: the plug-in's code must not depend on the tools")
            a, b = render_folder(f), render_folder(t)
            if a is None or b is None or a == b:
                continue
            if rank.get(b, 0) > 0 and rank.get(b, 0) >= rank.get(a, 0):
                problems.append(f"{f} includes {t}: {a}/ may not depend on {b}/ (cli -> core -> the rest)")
            elif rank.get(a, 0) == 0 and rank.get(b, 0) == 0:
                folder_edges.setdefault(a, set()).add(b)
    for component in cycles({k: sorted(v) for k, v in folder_edges.items()}):
        problems.append("the render tool's folders depend on each other in a circle: " + ", ".join(component))
    return problems


OPENS_FUNCTION = re.compile(r"\)\s*(const|noexcept|override|final|mutable|->\s*[\w:<>,\s*&]+|\s)*$")
NOT_A_FUNCTION = re.compile(r"^\s*(if|for|while|switch|catch|do|else|try)\b|^\s*(class|struct|union|enum|namespace)\b")


def long_functions(path, limit):
    """Functions at namespace or class scope whose body (from its opening brace to its closing
    one, in code formatted as .clang-format writes it) is longer than the limit."""
    with open(os.path.join(ROOT, path), encoding="utf-8") as text:
        lines = text.read().split("\n")
    found = []
    depth = 0
    function_depth = None  # the depth at which the current function's body opened
    start = 0
    signature = ""
    for number, line in enumerate(lines, 1):
        code = re.sub(r'"(\\.|[^"\\])*"|\'(\\.|[^\'\\])*\'|//.*$', "", line)
        stripped = code.strip()
        if function_depth is None and stripped.startswith("{") and signature:
            if OPENS_FUNCTION.search(signature) and not NOT_A_FUNCTION.search(signature) and not signature.endswith(";"):
                function_depth, start = depth, number
        for ch in code:
            if ch == "{":
                depth += 1
            elif ch == "}":
                depth -= 1
                if function_depth is not None and depth == function_depth:
                    length = number - start + 1
                    if length > limit:
                        found.append((start, length))
                    function_depth = None
        if stripped and not stripped.startswith("#"):
            signature = stripped
    return found


def main():
    limit = MAX_LINES
    global ROOT
    args = sys.argv[1:]
    while args:
        if len(args) >= 2 and args[0] == "--max-lines":
            limit = int(args[1])
        elif len(args) >= 2 and args[0] == "--root":
            ROOT = os.path.abspath(args[1])
        else:
            print(__doc__, file=sys.stderr)
            return 2
        args = args[2:]
    files = list(sources())
    graph = include_graph(files)
    problems = ["files include each other in a circle: " + " -> ".join(c) for c in cycles(graph)]
    if not problems:
        problems += ["units (a header and its source) depend on each other in a circle: " + " -> ".join(c)
                     for c in cycles(unit_graph(graph))]
    problems += folder_problems(graph)
    problems += layer_problems(graph)
    for f in files:
        problems += [f"{f}:{start}: a function of {length} lines (at most {limit})" for start, length in long_functions(f, limit)]
    for p in problems:
        print("check-structure: " + p, file=sys.stderr)
    if not problems:
        print(f"check-structure: {len(files)} files, no include or unit cycle, the folders one way, no function over {limit} lines")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
