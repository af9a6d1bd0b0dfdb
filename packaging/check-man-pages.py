#!/usr/bin/python3
"""Checks the built manual pages: each renders without a warning, and each page
it names exists.

  check-man-pages.py FOLDER PAGE...

FOLDER holds PAGE.1.gz for every PAGE given (the pages of this build). For
each page: its title (.TH) and NAME are the page's name; it has the sections
NAME, SYNOPSIS, DESCRIPTION, EXIT STATUS, EXAMPLES and SEE ALSO; groff
renders it as man does (-k: the UTF-8 input through preconv) with every
warning on (-ww) and prints none; and every page it refers to as
"name (1)" is one of the pages given.

What the page says reads as written for people: every option of OPTIONS is a
tagged paragraph of its own (.TP: the option, its value and default as the
tag, its description below), none run into its description (.HP); no text of
the option parser's making (type and check notes such as "TEXT:{a,b}",
"ENUM:value in {a->1} OR {1}", "Excludes:", "REQUIRED"); no "(dimensionless)"
for a coefficient; and every example is one command in an example block
(.EX ... .EE, continued over lines only by a trailing backslash), where the
quotes of its arguments are kept as typed.

Exit status 0 when all hold, 1 otherwise.
"""

import gzip
import pathlib
import re
import subprocess
import sys

REQUIRED_SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "SEE ALSO"]
# The option parser's own notes in a help text, and what a description
# should say instead of them.
PARSER_NOTES = re.compile(r"[A-Z]+:\{|\bENUM\b|value in \{|->|\} OR \{|Excludes:|Needs:|\bREQUIRED\b"
                          r"|\(dimensionless\)")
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

    problems += option_problems(section_text(text, "OPTIONS"))
    problems += example_problems(section_text(text, "EXAMPLES"), page)
    for line in text.splitlines():
        if PARSER_NOTES.search(unescape(line)):
            problems.append(f"a note of the option parser: {unescape(line)!r}")

    render = subprocess.run(["groff", "-k", "-man", "-Tutf8", "-ww", "-z"], input=text.encode("utf-8"),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if render.returncode != 0 or render.stderr:
        problems.append("groff -k -man -Tutf8 -ww: status "
                        f"{render.returncode}\n{render.stderr.decode('utf-8', 'replace')}")
    return problems


def section_text(text, name):
    """The lines of section `name`, up to the next .SH."""
    lines = text.splitlines()
    out = []
    inside = False
    for line in lines:
        if re.match(r"^\.SH\s", line):
            inside = unescape(line[3:].strip().strip('"')) == name
            continue
        if inside:
            out.append(line)
    return out


def option_problems(lines):
    """Each option a .TP of its own with a tag and a description below it."""
    problems = []
    for k, line in enumerate(lines):
        if line.startswith(".HP"):
            tag = lines[k + 1] if k + 1 < len(lines) else ""
            problems.append(f"an option without a description below it: {unescape(tag)!r}")
        if line.startswith(".TP"):
            tag = lines[k + 1] if k + 1 < len(lines) else ""
            body = lines[k + 2] if k + 2 < len(lines) else ""
            if not tag or tag.startswith(".") or not body or body.startswith("."):
                problems.append(f"an option without its tag and description: {unescape(tag)!r}")
    return problems


def example_problems(lines, page):
    """Every command of EXAMPLES alone in an .EX block, none in a macro that
    would drop its quotes."""
    problems = []
    program = page.split("-")[0] if page != "flightleak-gui" else "flightleak-gui"
    block = None
    for line in lines:
        if line.startswith(".EX"):
            block = []
        elif line.startswith(".EE"):
            if block is None or not block:
                problems.append("an empty example")
            else:
                continued = [b.endswith("\\e") for b in block[:-1]]
                if not unescape(block[0]).startswith(program) or not all(continued):
                    problems.append(f"an example that is not one command: {block!r}")
            block = None
        elif block is not None:
            block.append(line)
        elif unescape(line).lstrip(".BIRP ").startswith(program + " ") and not line.startswith(
                ".BR"):
            problems.append(f"an example command outside an example block: {unescape(line)!r}")
    if not any(line.startswith(".EX") for line in lines):
        problems.append("no example block")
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
