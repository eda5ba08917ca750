#!/usr/bin/env python3
"""Checks that every quoted #include follows an allowed folder-to-folder edge.

Usage: check_layers.py [--root DIR] [--table FILE] [--dump]

Each include "x" is resolved against the including file's folder, then the
repository root; includes that resolve to no file (generated form headers)
are skipped. A file's folder is its directory with any trailing detail/
part dropped: detail/ holds a module's private helpers. Edges inside one
folder are always allowed. --dump prints the edges found, one per line, in
the table's format.

Under app/ the widgets must also form no circle of their own: a header and
its source count as one unit, and no unit may reach itself through the
includes of other units (a callee calls back through a hook instead).
"""
import argparse
import fnmatch
import os
import re
import sys

ROOTS = ("shared", "core", "io", "platform", "app", "viewerexport", "tests", "bench")
SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(rel):
    parts = rel.split("/")[:-1]
    while parts and parts[-1] == "detail":
        parts.pop()
    return "/".join(parts)


def read_table(path):
    """Lines 'from: to to ...'; '#' starts a comment. 'from' may be a glob."""
    rules = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            if ":" not in line:
                sys.exit(f"{path}:{number}: expected 'from: to ...'")
            src, dsts = line.split(":", 1)
            rules.append((src.strip(), dsts.split(), number))
    return rules


def allowed(rules, src, dst):
    for pattern, targets, number in rules:
        if fnmatch.fnmatchcase(src, pattern) and any(fnmatch.fnmatchcase(dst, t) for t in targets):
            return number
    return None


def scan(root):
    for top in ROOTS:
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        inc = m.group(1)
                        local = os.path.normpath(os.path.join(dirpath, inc))
                        if os.path.isfile(local):
                            target = os.path.relpath(local, root).replace(os.sep, "/")
                        elif os.path.isfile(os.path.join(root, inc)):
                            target = os.path.normpath(inc).replace(os.sep, "/")
                        else:
                            continue
                        yield rel, number, target


CIRCLE_ROOTS = ("app/",)


def unit_circles(includes):
    """Circles (strongly connected sets of more than one unit) among the units under CIRCLE_ROOTS."""
    unit = lambda rel: os.path.splitext(rel)[0]
    graph = {}
    for rel, target in includes:
        if not rel.startswith(CIRCLE_ROOTS) or not target.startswith(CIRCLE_ROOTS):
            continue
        a, b = unit(rel), unit(target)
        graph.setdefault(a, set())
        graph.setdefault(b, set())
        if a != b:
            graph[a].add(b)
    index, low, stack, on, circles = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        # Iterative Tarjan: the include graph is deep enough to matter.
        work = [(v, iter(sorted(graph[v])))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        while work:
            node, children = work[-1]
            advanced = False
            for w in children:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on.add(w)
                    work.append((w, iter(sorted(graph[w]))))
                    advanced = True
                    break
                if w in on:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                members = []
                while True:
                    w = stack.pop()
                    on.discard(w)
                    members.append(w)
                    if w == node:
                        break
                if len(members) > 1:
                    circles.append(sorted(members))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return circles


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.dirname(here))
    parser.add_argument("--table", default=os.path.join(here, "layers.txt"))
    parser.add_argument("--dump", action="store_true")
    args = parser.parse_args()

    edges = {}
    includes = []
    for rel, number, target in scan(args.root):
        includes.append((rel, target))
        src, dst = folder_of(rel), folder_of(target)
        if src != dst:
            edges.setdefault((src, dst), []).append(f"{rel}:{number}")

    if args.dump:
        for (src, dst), where in sorted(edges.items()):
            print(f"{src}: {dst}    # {len(where)}, e.g. {where[0]}")
        return 0

    rules = read_table(args.table)
    bad = 0
    # The table is bottom first: an edge may only name a folder listed on an earlier line.
    first = {}
    for pattern, targets, number in rules:
        first.setdefault(pattern, number)
    for pattern, targets, number in rules:
        for t in targets:
            fixture = pattern.startswith(("tests/", "bench/"))
            if "*" in t or "*" in pattern or fixture:
                continue
            if first.get(t, number) >= number:
                print(f"{os.path.basename(args.table)}:{number}: {pattern} -> {t} points up or at an unlisted folder")
                bad += 1
    used = set()
    for (src, dst), where in sorted(edges.items()):
        number = allowed(rules, src, dst)
        if number is None:
            for w in where:
                print(f"{w}: include from {src} into {dst} is not an allowed edge ({os.path.basename(args.table)})")
            bad += len(where)
        else:
            used.add(number)
    for pattern, targets, number in rules:
        if number not in used and targets and "*" not in pattern:
            print(f"note: {os.path.basename(args.table)}:{number}: '{pattern}' edge no longer used")
    for circle in unit_circles(includes):
        print("include circle among " + ", ".join(circle))
        bad += 1
    if bad:
        print(f"{bad} problem(s) with the layering")
        return 1
    print(f"{len(edges)} folder edges, all allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
