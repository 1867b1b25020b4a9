#!/usr/bin/env python3
"""check-include-loops.py: fails when two of our source units include each other, directly or
through others. A unit is x.h with x.cpp (one class, one .cpp), so x.cpp including y.h while
y.h includes x.h counts as a loop. bench/ is left out: its files share one executable."""
import os
import re
import sys

root = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def sources():
    for top in ('src', 'tests'):
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if name.endswith(('.cpp', '.h', '.h.in')):
                    yield os.path.relpath(os.path.join(folder, name), root)


def unit_of(path):
    return re.sub(r'\.(cpp|h|h\.in)$', '', path)


files = set(sources())


def resolve(including, name):
    for candidate in (os.path.join(os.path.dirname(including), name), 'src/' + name, 'tests/' + name,
                      'tests/support/' + name):
        candidate = os.path.normpath(candidate)
        if candidate in files:
            return candidate
    return None  # a generated or outside header


graph = {}
for path in files:
    targets = graph.setdefault(unit_of(path), set())
    with open(os.path.join(root, path), encoding='utf-8', errors='replace') as source:
        for line in source:
            match = include.match(line)
            found = match and resolve(path, match.group(1))
            if found and unit_of(found) != unit_of(path):
                targets.add(unit_of(found))

# Tarjan's strongly connected components, iteratively: a component of more than one unit is a loop.
index, low, stack, on_stack, loops, counter = {}, {}, [], set(), [], [0]
for start in sorted(graph):
    if start in index:
        continue
    work = [(start, iter(sorted(graph[start])))]
    index[start] = low[start] = counter[0]
    counter[0] += 1
    stack.append(start)
    on_stack.add(start)
    while work:
        node, children = work[-1]
        child = next(children, None)
        if child is not None:
            if child not in index:
                index[child] = low[child] = counter[0]
                counter[0] += 1
                stack.append(child)
                on_stack.add(child)
                work.append((child, iter(sorted(graph.get(child, ())))))
            elif child in on_stack:
                low[node] = min(low[node], index[child])
            continue
        work.pop()
        if work:
            low[work[-1][0]] = min(low[work[-1][0]], low[node])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                loops.append(sorted(component))

for loop in loops:
    print('include loop: ' + ' <-> '.join(loop), file=sys.stderr)
if loops:
    sys.exit(1)
print('include loops: none')
