#!/usr/bin/env python3
"""Folder-level include graph of the libraries under crates/*/src.

Reports the include cycles between folders (the strongly connected components of more than
one folder, largest first) and, with a layer table, every include that points against it.

The layer table (tools/layers.txt) names the libraries from the bottom up. Each line is

    <library>: <folder> [<folder>...] [< <library> [<library>...]]

a library, the folders it is made of (a folder stands for itself and every folder below it
that no other entry names more closely), and after '<' the libraries it links directly. A file
may include its own library's files and those of every library it links, directly or through
others; anything else is reported.

  tools/layers.py                 cycles and layer breaches; exit 1 if there is a breach
  tools/layers.py --cycles        the cycles only, each with the includes that close it
  tools/layers.py --no-layers     the cycles, never failing (before a table exists)
"""
import argparse
import os
import re
import sys
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def source_roots():
    crates = os.path.join(ROOT, "crates")
    for crate in sorted(os.listdir(crates)):
        src = os.path.join(crates, crate, "src")
        if os.path.isdir(src):
            yield src


def scan():
    """Returns ({file: [included file]}, set of known files), paths relative to their src root."""
    files = {}
    for src in source_roots():
        for dirpath, _, names in os.walk(src):
            for name in names:
                if name.endswith((".hpp", ".cpp", ".h")):
                    full = os.path.join(dirpath, name)
                    files[os.path.relpath(full, src)] = full
    edges = {}
    for rel, full in files.items():
        found = []
        with open(full, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = INCLUDE.match(line)
                if m and m.group(1) in files:
                    found.append(m.group(1))
        edges[rel] = found
    return edges


def folder(path):
    return os.path.dirname(path)


def components(nodes, succ):
    """Tarjan's strongly connected components, iterative."""
    index, low, on, stack, out = {}, {}, set(), [], []
    counter = [0]
    for start in sorted(nodes):
        if start in index:
            continue
        work = [(start, iter(sorted(succ[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on.add(start)
        while work:
            v, it = work[-1]
            advanced = False
            for w in it:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on.add(w)
                    work.append((w, iter(sorted(succ[w]))))
                    advanced = True
                    break
                if w in on:
                    low[v] = min(low[v], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[v])
            if low[v] == index[v]:
                comp = []
                while True:
                    w = stack.pop()
                    on.discard(w)
                    comp.append(w)
                    if w == v:
                        break
                out.append(sorted(comp))
    return out


def read_layers(path):
    libs, order = {}, []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, _, rest = line.partition(":")
            folders, _, deps = rest.partition("<")
            name = name.strip()
            deps = deps.split()
            for d in deps:
                if d not in libs:
                    sys.exit(f"{path}:{n}: {name} links {d}, which is not named above it")
            libs[name] = (folders.split(), deps)
            order.append(name)
    reach = {}
    for name in order:
        r = {name}
        for d in libs[name][1]:
            r |= reach[d]
        reach[name] = r
    owner = {}
    for name in order:
        for fo in libs[name][0]:
            if fo in owner:
                sys.exit(f"{path}: folder {fo} is named by both {owner[fo]} and {name}")
            owner[fo] = name
    return owner, reach


def library_of(fo, owner):
    while fo:
        if fo in owner:
            return owner[fo]
        fo = os.path.dirname(fo)
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--layers", default=os.path.join(ROOT, "tools", "layers.txt"))
    ap.add_argument("--no-layers", action="store_true", help="report the cycles only, never fail")
    ap.add_argument("--cycles", action="store_true", help="list the includes that make each cycle")
    args = ap.parse_args()

    edges = scan()
    succ = defaultdict(set)
    why = defaultdict(list)
    nodes = set()
    for src, targets in edges.items():
        a = folder(src)
        nodes.add(a)
        for t in targets:
            b = folder(t)
            nodes.add(b)
            if a != b:
                succ[a].add(b)
                why[(a, b)].append(f"{src} -> {t}")
    cycles = sorted((c for c in components(nodes, succ) if len(c) > 1), key=len, reverse=True)
    largest = len(cycles[0]) if cycles else 1
    print(f"folders: {len(nodes)}; folders in the largest include cycle: {largest if cycles else 0}")
    for c in cycles:
        print(f"cycle of {len(c)}: {' '.join(c)}")
        if args.cycles:
            members = set(c)
            for a in c:
                for b in sorted(succ[a] & members):
                    for w in why[(a, b)]:
                        print(f"    {w}")

    if args.no_layers or args.cycles:
        return 0
    owner, reach = read_layers(args.layers)
    breaches, unplaced = [], set()
    for src, targets in sorted(edges.items()):
        la = library_of(folder(src), owner)
        if la is None:
            unplaced.add(folder(src))
            continue
        for t in targets:
            lb = library_of(folder(t), owner)
            if lb is None:
                unplaced.add(folder(t))
            elif lb not in reach[la]:
                breaches.append(f"{src} ({la}) includes {t} ({lb})")
    for fo in sorted(unplaced):
        print(f"not in any library of {os.path.relpath(args.layers, ROOT)}: {fo}")
    for b in breaches:
        print(f"against the layers: {b}")
    print(f"includes against the layers: {len(breaches)}")
    return 1 if breaches or unplaced else 0


if __name__ == "__main__":
    sys.exit(main())
