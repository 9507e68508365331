#!/usr/bin/env python3
"""check-doc-links.py: every relative link in the README and the pages of
docs/ leads somewhere: to a file or folder of the tree, and, with #anchor,
to a heading of that Markdown file (anchors as the usual Markdown hosts make
them: lower case, punctuation dropped, blanks as hyphens). The README, a
front page, stays within 200 lines.

Usage: scripts/check-doc-links.py [SOURCE_DIR]   (default: this script's tree)

Exit status: 0 when every link resolves, 1 when one does not (each is
named with its file and line).
"""
import os
import re
import sys

README_LINES = 200
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
CODE_SPAN = re.compile(r"`[^`]*`")


def pages(root):
    yield os.path.join(root, "README.md")
    docs = os.path.join(root, "docs")
    for name in sorted(os.listdir(docs)):
        if name.endswith(".md"):
            yield os.path.join(docs, name)


def prose_lines(path):
    """The lines of a Markdown file outside fenced code, code spans removed."""
    fenced = False
    with open(path, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            if line.lstrip().startswith("```"):
                fenced = not fenced
                continue
            if not fenced:
                yield number, CODE_SPAN.sub("", line)


def anchor(heading):
    slug = heading.strip().lower()
    slug = re.sub(r"[^\w\- ]", "", slug)
    return slug.replace(" ", "-")


def anchors(path):
    found = set()
    for _, line in prose_lines(path):
        match = re.match(r"#{1,6}\s+(.*)", line)
        if match:
            found.add(anchor(match.group(1)))
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    failures = 0
    links = 0
    with open(os.path.join(root, "README.md"), encoding="utf-8") as readme:
        length = sum(1 for _ in readme)
    if length > README_LINES:
        print(f"README.md: {length} lines, more than {README_LINES}: move the rest into docs/ or the manual pages")
        failures += 1
    for page in pages(root):
        for number, line in prose_lines(page):
            for target in LINK.findall(line):
                if re.match(r"[a-z]+:", target):
                    continue  # a web address, not a file of the tree
                links += 1
                name, _, fragment = target.partition("#")
                where = os.path.normpath(os.path.join(os.path.dirname(page), name)) if name else page
                shown = f"{os.path.relpath(page, root)}:{number}: {target}"
                if not os.path.exists(where):
                    print(f"{shown}: no such file")
                    failures += 1
                elif fragment and (not where.endswith(".md") or fragment not in anchors(where)):
                    print(f"{shown}: no such heading")
                    failures += 1
    if failures:
        return 1
    print(f"{links} links in README.md and docs/ resolve")
    return 0


if __name__ == "__main__":
    sys.exit(main())
