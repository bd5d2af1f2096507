#!/usr/bin/python3
"""Every relative link of the Markdown files of a folder (those beside the README and under docs/)
leads to a file there, and its #anchor to one of that file's headings (as GitHub names them), so a
moved text or renamed heading cannot leave a dead link in the README, docs/ or the package's copy
of them. Only those two places are read: a build folder of any name may hold others' Markdown.

Usage: check-doc-links.py [FOLDER] (default: the project folder). Prints each dead link and exits 1
when there is one.
"""
import functools
import re
import sys
from pathlib import Path

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.S | re.M)


def slug(heading: str) -> str:
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


@functools.cache
def anchors(path: Path) -> set[str]:
    text = FENCE.sub("", path.read_text(encoding="utf-8"))
    return {slug(m.group(1)) for m in re.finditer(r"^#{1,6}\s+(.*)$", text, re.M)}


def dead_links(folder: Path) -> list[str]:
    dead = []
    for page in sorted([*folder.glob("*.md"), *folder.glob("docs/**/*.md")]):
        for target in LINK.findall(FENCE.sub("", page.read_text(encoding="utf-8"))):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):  # http:, mailto:, ...
                continue
            file_part, _, anchor = target.partition("#")
            resolved = (page.parent / file_part).resolve() if file_part else page
            where = f"{page.relative_to(folder)}: ({target})"
            if not resolved.exists():
                dead.append(f"{where}: no such file")
            elif anchor and resolved.is_file() and anchor not in anchors(resolved):
                dead.append(f"{where}: no such heading")
    return dead


def main() -> int:
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[1]).resolve()
    dead = dead_links(folder)
    for line in dead:
        print(line)
    return 1 if dead else 0


if __name__ == "__main__":
    sys.exit(main())
