#!/usr/bin/python3
"""Checks the built manual pages: each renders without a warning, and each page
it names exists.

  check-man-pages.py FOLDER PAGE...

FOLDER holds PAGE.1.gz for every PAGE given (the pages of this build). For
each page: its title (.TH) and NAME are the page's name; it has the sections
NAME, SYNOPSIS, DESCRIPTION, EXIT STATUS and SEE ALSO; groff renders it as man
does (-k: the UTF-8 input through preconv) with every warning on (-ww) and
prints none; and every page it refers to as
"name (1)" is one of the pages given. Exit status 0 when all hold, 1 otherwise.
"""

import gzip
import pathlib
import re
import subprocess
import sys

REQUIRED_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "SEE ALSO"]
# .BR name (1) and \fBname\fR(1), with roff's \- for a hyphen.
REFERENCE = re.compile(r"^\.BR\s+(\S+)\s+\((\d)\)|\\fB([^\\\s]+(?:\\-[^\\\s]+)*)\\fR\s*\((\d)\)",
                       re.MULTILINE)


def unescape(name):
    return name.replace("\\-", "-")


def problems_of(path, page, pages):
    problems = []
    text = gzip.decompress(path.read_bytes()).decode("utf-8")

    title = re.search(r'^\.TH\s+"?([^"\s]+)"?\s+"?(\d)', text, re.MULTILINE)
    if not title or unescape(title.group(1)) != page.upper() or title.group(2) != "1":
        problems.append(f"title is {title.group(0) if title else 'missing'}, not {page.upper()} 1")

    sections = [unescape(s.strip('"')) for s in re.findall(r"^\.SH\s+(.*)$", text, re.MULTILINE)]
    for section in REQUIRED_SECTIONS:
        if section not in sections:
            problems.append(f"no {section} section (has {', '.join(sections)})")

    # A section heading run into the text before it (an include without its
    # last newline) renders as words, not as a section.
    for line in re.findall(r"^.*\S\.S[HS]\b.*$", text, re.MULTILINE):
        problems.append(f"a heading inside a line: {line!r}")

    name = re.search(r"^\.SH\s+NAME\s*\n(.*)$", text, re.MULTILINE)
    if not name or not unescape(name.group(1)).startswith(page + " - "):
        problems.append(f"NAME line is {name.group(1) if name else 'missing'!r}")

    for match in REFERENCE.finditer(text):
        referred = unescape(match.group(1) or match.group(3))
        section = match.group(2) or match.group(4)
        if section != "1" or referred not in pages:
            problems.append(f"refers to {referred}({section}), which this build does not install")

    render = subprocess.run(["groff", "-k", "-man", "-Tutf8", "-ww", "-z"], input=text.encode("utf-8"),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if render.returncode != 0 or render.stderr:
        problems.append("groff -k -man -Tutf8 -ww: status "
                        f"{render.returncode}\n{render.stderr.decode('utf-8', 'replace')}")
    return problems


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    folder = pathlib.Path(sys.argv[1])
    pages = sys.argv[2:]
    failed = False
    for page in pages:
        path = folder / f"{page}.1.gz"
        if not path.is_file():
            print(f"{path}: missing (build the target flightleak_man)")
            failed = True
            continue
        for problem in problems_of(path, page, set(pages)):
            print(f"{path}: {problem}")
            failed = True
    print(f"{len(pages)} manual pages checked: {'FAIL' if failed else 'ok'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
