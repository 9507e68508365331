#!/usr/bin/env python3
"""Lists the functions whose bodies are longer than a limit (60 lines by
default) in the C++ files under the given folders, longest first, and exits
with 1 when there is any. The braces are matched on the text with comments
and literals taken out, which is enough for this tree's style: a function
is a brace that follows a closing parenthesis (and qualifiers, or a
constructor's initializers) outside any other function; lambdas count as
part of the function that holds them.

  scripts/long-functions.py [--limit N] FOLDER...
"""
import argparse
import os
import re
import sys

SCOPE = re.compile(r'\s*(template\s*<[^>]*>\s*)?(namespace|class|struct|enum|union|extern)\b')
SCOPE_TAIL = re.compile(r'\b(namespace|class|struct|enum|union)\b[^;()]*$')
FUNCTION_TAIL = re.compile(r'\)\s*(const|noexcept|override|final|->\s*[\w:<>*&]+|\s)*\s*$')
INITIALIZERS = re.compile(r'\)\s*(const|noexcept|\s)*:\s*')


def code_of(line, state):
    """The line without comments and with literals emptied."""
    out = []
    i = 0
    while i < len(line):
        if state['block']:
            end = line.find('*/', i)
            if end < 0:
                return ''.join(out)
            state['block'] = False
            i = end + 2
            continue
        c = line[i]
        if line.startswith('//', i):
            break
        if line.startswith('/*', i):
            state['block'] = True
            i += 2
            continue
        if c in '"\'':
            i += 1
            while i < len(line) and line[i] != c:
                i += 2 if line[i] == '\\' else 1
            i += 1
            out.append('""')
            continue
        out.append(c)
        i += 1
    return ''.join(out)


def long_functions(path, limit):
    found = []
    state = {'block': False}
    stack = []  # (kind, first line)
    previous = ''
    with open(path, encoding='utf-8', errors='replace') as source:
        for number, raw in enumerate(source, 1):
            code = code_of(raw.rstrip('\n'), state)
            for position, c in enumerate(code):
                if c == '{':
                    inside_function = any(kind == 'function' for kind, _ in stack)
                    head = (previous + ' ' + code[:position]).strip()
                    if inside_function:
                        kind = 'block'
                    elif SCOPE.match(code) or SCOPE_TAIL.search(head):
                        kind = 'scope'
                    elif FUNCTION_TAIL.search(head) or INITIALIZERS.search(head):
                        kind = 'function'
                    else:
                        kind = 'block'
                    stack.append((kind, number))
                elif c == '}' and stack:
                    kind, first = stack.pop()
                    if kind == 'function' and number - first + 1 > limit:
                        found.append((number - first + 1, path, first))
            if code.strip():
                previous = code.strip()
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--limit', type=int, default=60)
    parser.add_argument('folders', nargs='+')
    arguments = parser.parse_args()
    found = []
    for folder in arguments.folders:
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                if name.endswith(('.cpp', '.h')):
                    found += long_functions(os.path.join(root, name), arguments.limit)
    for length, path, first in sorted(found, reverse=True):
        print(f'{path}:{first}: a function of {length} lines (at most {arguments.limit})')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
