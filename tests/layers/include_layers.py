#!/usr/bin/env python3
"""Holds every #include "..." of the tree to the layer map in README.md.

The map is the table under "## Layers": each row names a folder (or
several) and what its files may include besides their own folder. A folder
listed inside another (gui/gtk/ inside gui/) also may include what its
parent may, and the parent's own files, but not another listed folder of
the parent's. "anything" leaves a folder unchecked. Every folder with
sources must have a row.

Usage: include_layers.py SOURCE_DIR. Prints each include out of its layer
and exits 1 when there is one.
"""
import os
import re
import sys

SOURCES = ('.c', '.cc', '.cpp', '.h', '.inc', '.S')
SKIP_DIRS = {'.git', 'node_modules'}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
CODE = re.compile(r'`([^`]+)`')


def read_map(readme):
    """{folder: (grants, checked)} from README.md's layer table."""
    with open(readme, encoding='utf-8') as f:
        lines = f.read().split('\n')
    try:
        start = lines.index('## Layers')
    except ValueError:
        sys.exit('README.md has no "## Layers" section')
    rows = {}
    in_table = False
    for line in lines[start + 1:]:
        if line.startswith('## '):
            break
        if not line.startswith('|'):
            if in_table:
                break
            continue
        in_table = True
        cells = [c.strip() for c in line.strip().strip('|').split('|')]
        if len(cells) < 2 or set(cells[0]) <= set('-: '):
            continue
        folders = CODE.findall(cells[0])
        if not folders:  # the header row
            continue
        checked = 'anything' not in cells[-1]
        grants = CODE.findall(cells[-1])
        for folder in folders:
            if not folder.endswith('/'):
                sys.exit('layer map: %s is not a folder (end it with /)' % folder)
            rows[folder] = (grants, checked)
    if not rows:
        sys.exit('README.md\'s "## Layers" section holds no table of folders')
    return rows


def longest(prefixes, path):
    """The longest of prefixes that path starts with, or ''."""
    best = ''
    for p in prefixes:
        if path.startswith(p) and len(p) > len(best):
            best = p
    return best


def check(root):
    rows = read_map(os.path.join(root, 'README.md'))
    folders = list(rows)
    top = {name + '/' for name in os.listdir(root) if os.path.isdir(os.path.join(root, name))}
    faults = []
    unmapped = set()
    for here, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith('build'))
        rel_dir = os.path.relpath(here, root).replace(os.sep, '/')
        if rel_dir == '.':
            continue
        rel_dir += '/'
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            rel = rel_dir + name
            row = longest(folders, rel)
            if not row:
                unmapped.add(rel.split('/')[0] + '/')
                continue
            if not rows[row][1]:
                continue
            # Its own folder, and for a folder inside another listed one,
            # the grants and own files of every listed folder above it.
            granted = [row] + list(rows[row][0])
            for above in folders:
                if above != row and row.startswith(above):
                    granted += [above] + list(rows[above][0])
            with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    # Beside the file (no folder named), or outside the tree.
                    if '/' not in target or target.split('/')[0] + '/' not in top:
                        continue
                    grant = longest(granted, target)
                    inside = longest(folders, target)
                    if not grant or len(grant) < len(inside):
                        allowed = ', '.join(sorted(set(g for g in granted if g != row))) or 'nothing else'
                        faults.append('%s:%d: includes "%s", but %s may include its own files and %s' %
                                      (rel, number, target, row, allowed))
    for folder in sorted(unmapped):
        faults.append('%s holds sources but has no row in README.md\'s layer map' % folder)
    for fault in faults:
        print(fault)
    if faults:
        print('%d include(s) out of their layer (README.md, "## Layers")' % len(faults))
        return 1
    return 0


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(check(sys.argv[1]))
