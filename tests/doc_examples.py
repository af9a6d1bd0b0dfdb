#!/usr/bin/python3
"""Runs the examples shown in README.md and docs/*.md and compares their output.

What is run, in each Markdown file, in the order of the file:

  ```console            a terminal session: a line starting with "$ " is a
  $ flightleak ...      command (a line ending in a backslash continues on the
  Case 1 ...            next line); the lines after it, up to the next command
  ```                   or the end of the block, are its output (standard
                        output and standard error as a terminal shows them).
                        A line "..." in an output stands for any number of
                        lines. A command that ends with a non-zero status
                        fails the check unless the next command is "echo $?",
                        which shows that status.
  ```console figures    the same, run only when the optional parts named after
  ```console python     "console" are built (figures: the figures module;
                        python: the Python module); otherwise reported as
                        skipped.
  ```pycon              a Python session (">>> " prompts), run with doctest
                        when the Python module is built.
  ```csv file=NAME      not run: writes the block's text to NAME first, for the
                        commands after it (any language word, then file=NAME).

Other blocks (```sh, ```toml, plain ```) are shown only: commands that need a
window, a cluster or root go there.

Every link from one of these files to a file of the source tree, and to a
heading in it (#anchor, as GitHub makes them), must lead somewhere.

Every file runs in a temporary folder of its own, so a file may use what its
earlier commands wrote but never another file's. The environment is fixed:
the build's bin folder first on PATH, LC_ALL=C.UTF-8, TZ=UTC, the shipped
materials of the source tree, and the Python module of the build.

  doc_examples.py --bin BUILD/bin [--python DIR] [--figures] [FILE...]
  doc_examples.py --self-test      checks this script on examples of its own
  doc_examples.py ... --update     rewrites the shown outputs from the real
                                   ones (review with git diff); an output with
                                   "..." keeps its lines before the first and
                                   after the last "..." elision counts.

Exit status 0 when every example gives its shown output, 1 otherwise, 2 for a
usage error.
"""

import argparse
import doctest
import os
import pathlib
import re
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^(`{3,})(.*)$")
ELISION = "..."
ECHO_STATUS = "echo $?"


class Command:
    """One "$ " command of a console block and the output shown after it."""

    def __init__(self, path, line, text, needs):
        self.path = path
        self.line = line  # 1-based line of the "$ " in the file
        self.text = text  # the command, continuation lines joined
        self.needs = needs
        self.expected = []
        self.first = None  # 0-based index of the first output line in the file
        self.end = None  # 0-based index after the last output line


class Fixture:
    def __init__(self, line, name, text):
        self.line = line
        self.name = name
        self.text = text


class PythonSession:
    def __init__(self, path, line, text):
        self.path = path
        self.line = line
        self.text = text


def parse(path):
    """The runnable items of a Markdown file, in file order."""
    lines = path.read_text(encoding="utf-8").split("\n")
    items = []
    k = 0
    while k < len(lines):
        match = FENCE.match(lines[k])
        if not match:
            k += 1
            continue
        fence, info = match.group(1), match.group(2).split()
        start = k + 1
        end = start
        while end < len(lines) and lines[end].rstrip() != fence:
            end += 1
        body = lines[start:end]
        if info and info[0] == "console":
            items.extend(parse_console(path, start, body, info[1:]))
        elif info and info[0] == "pycon":
            items.append(PythonSession(path, start + 1, "\n".join(body) + "\n"))
        elif len(info) > 1 and info[1].startswith("file="):
            items.append(Fixture(start + 1, info[1][len("file="):], "\n".join(body) + "\n"))
        k = end + 1
    return lines, items


def parse_console(path, start, body, needs):
    commands = []
    k = 0
    while k < len(body):
        line = body[k]
        if line.startswith("$ "):
            first_line = start + k
            text = line[2:]
            while text.endswith("\\") and k + 1 < len(body):
                k += 1
                text = text + "\n" + body[k]
            command = Command(path, first_line + 1, text, needs)
            command.first = start + k + 1
            commands.append(command)
        elif commands:
            commands[-1].expected.append(line.rstrip())
        else:
            raise SystemExit(f"{path}:{start + k + 1}: output before the first command")
        k += 1
        if commands:
            commands[-1].end = start + k
    for command in commands:
        # Blank lines at the end of an output are the block's layout, not output.
        while command.expected and command.expected[-1] == "" and command.end > command.first:
            command.expected.pop()
            command.end -= 1
    return commands


LINK = re.compile(r"\]\(([^)\s]+)\)")


def anchor_of(heading):
    """The anchor GitHub gives a heading: lower case, punctuation dropped, spaces as '-'."""
    text = heading.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors_in(path):
    anchors = set()
    inside = None
    for line in path.read_text(encoding="utf-8").split("\n"):
        fence = FENCE.match(line)
        if fence and inside is None:
            inside = fence.group(1)
        elif inside is not None and line.rstrip() == inside:
            inside = None
        elif inside is None and line.startswith("#"):
            anchors.add(anchor_of(line.lstrip("#")))
    return anchors


def broken_links(path):
    """Links to files of the tree, or to headings in them, that lead nowhere."""
    broken = []
    inside = None
    for number, line in enumerate(path.read_text(encoding="utf-8").split("\n"), start=1):
        fence = FENCE.match(line)
        if fence and inside is None:
            inside = fence.group(1)
            continue
        if inside is not None:
            if line.rstrip() == inside:
                inside = None
            continue
        for target in LINK.findall(line):
            if re.match(r"^[a-z]+:", target):
                continue  # http:, mailto:
            file_part, _, anchor = target.partition("#")
            linked = (path.parent / file_part).resolve() if file_part else path
            if not linked.exists():
                broken.append(f"{path}:{number}: {target}: no such file")
            elif anchor and linked.suffix == ".md" and anchor not in anchors_in(linked):
                broken.append(f"{path}:{number}: {target}: no such heading")
    return broken


def matches(expected, actual):
    """Whether the actual lines match the expected ones, "..." taking any run of lines."""
    # reachable[j]: the first i expected lines can match the first j actual lines.
    reachable = [True] + [False] * len(actual)
    for line in expected:
        if line == ELISION:
            for j in range(1, len(actual) + 1):
                reachable[j] = reachable[j] or reachable[j - 1]
            continue
        following = [False] * (len(actual) + 1)
        for j in range(len(actual)):
            if reachable[j] and actual[j] == line:
                following[j + 1] = True
        reachable = following
    return reachable[len(actual)]


def updated(expected, actual):
    """The output to show after --update: the real one, keeping the shape of the elisions."""
    if ELISION not in expected:
        return actual
    head = expected.index(ELISION)
    tail = len(expected) - 1 - max(k for k, line in enumerate(expected) if line == ELISION)
    if head + tail >= len(actual):
        return actual
    return actual[:head] + [ELISION] + actual[len(actual) - tail:]


def run_shell(text, folder, env):
    # Line-buffered standard output, so that the order of standard output and
    # standard error in the one pipe is the order a terminal shows.
    result = subprocess.run(
        ["stdbuf", "-oL", "-eL", "bash", "-o", "pipefail", "-c", text],
        cwd=folder,
        env=env,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        timeout=600,
        check=False,
    )
    output = result.stdout.decode("utf-8", errors="backslashreplace")
    lines = [line.rstrip() for line in output.split("\n")]
    if lines and lines[-1] == "":
        lines.pop()
    return result.returncode, lines


def run_python(session, folder, env):
    """Runs a pycon block with doctest in a Python of its own; returns the failure report or ''."""
    script = (
        "import doctest, sys\n"
        "text = sys.stdin.read()\n"
        "parser = doctest.DocTestParser()\n"
        f"test = parser.get_doctest(text, {{}}, 'block', {str(session.path)!r}, {session.line - 1})\n"
        "runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)\n"
        "runner.run(test)\n"
        "sys.exit(1 if runner.failures else 0)\n"
    )
    result = subprocess.run(
        [sys.executable, "-c", script],
        cwd=folder,
        env=env,
        input=session.text.encode("utf-8"),
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        timeout=600,
        check=False,
    )
    return "" if result.returncode == 0 else result.stdout.decode("utf-8", errors="replace")


def environment(args, folder):
    env = {
        "PATH": f"{args.bin}:/usr/local/bin:/usr/bin:/bin",
        "LC_ALL": "C.UTF-8",
        "TZ": "UTC",
        "HOME": str(folder),
        "FLIGHTLEAK_MATERIALS": str(args.source / "materials" / "data"),
        "MPLBACKEND": "Agg",
        "QT_QPA_PLATFORM": "offscreen",
    }
    if args.python:
        env["PYTHONPATH"] = str(args.python)
    # A sanitizer build's settings pass through (stdbuf preloads its library
    # ahead of the sanitizer's runtime, which ASAN_OPTIONS lets it accept).
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


def check_file(path, args, have):
    """Runs the examples of one file; returns (failures, skipped, ran, new file text or None)."""
    lines, items = parse(path)
    failures, skipped, ran = [], [], 0
    replacements = []
    with tempfile.TemporaryDirectory(prefix="doc-examples-") as folder:
        env = environment(args, folder)
        status = 0
        for item in items:
            if isinstance(item, Fixture):
                target = pathlib.Path(folder, item.name)
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_text(item.text, encoding="utf-8")
                continue
            if isinstance(item, PythonSession):
                if "python" not in have:
                    skipped.append(f"{path}:{item.line}: Python session (module not built)")
                    continue
                ran += 1
                report = run_python(item, folder, env)
                if report:
                    failures.append(f"{path}:{item.line}: Python session\n{report}")
                continue
            missing = [need for need in item.needs if need not in have]
            if missing:
                skipped.append(f"{path}:{item.line}: $ {item.text} (needs {', '.join(missing)})")
                continue
            ran += 1
            if item.text.strip() == ECHO_STATUS:
                actual = [str(status)]
                status = 0
            else:
                if status != 0:
                    failures.append(f"{path}:{previous.line}: $ {previous.text}\n"
                                    f"  ended with status {status}, not shown by a following '{ECHO_STATUS}'")
                status, actual = run_shell(item.text, folder, env)
            previous = item
            if matches(item.expected, actual):
                continue
            if args.update:
                replacements.append((item.first, item.end, updated(item.expected, actual)))
                continue
            diff = "\n".join(
                ["  shown:"] + [f"    {line}" for line in item.expected] +
                ["  real:"] + [f"    {line}" for line in actual])
            failures.append(f"{path}:{item.line}: $ {item.text}\n{diff}")
        if status != 0:
            failures.append(f"{path}:{previous.line}: $ {previous.text}\n"
                            f"  ended with status {status}, not shown by a following '{ECHO_STATUS}'")
    new_text = None
    if replacements:
        for first, end, output in sorted(replacements, reverse=True):
            lines[first:end] = output
        new_text = "\n".join(lines)
    return failures, skipped, ran, new_text


def self_test():
    """This script's own checks, on a table of cases; returns the exit status."""
    failures = []
    match_cases = [
        # expected, actual, whether they match
        ([], [], True),
        (["a"], ["a"], True),
        (["a"], ["b"], False),
        (["a"], ["a", "b"], False),
        (["a", "b"], ["a"], False),
        ([ELISION], [], True),
        ([ELISION], ["a", "b"], True),
        (["a", ELISION], ["a"], True),
        (["a", ELISION], ["a", "x", "y"], True),
        (["a", ELISION], ["b", "x"], False),
        ([ELISION, "z"], ["x", "z"], True),
        ([ELISION, "z"], ["z", "x"], False),
        (["a", ELISION, "z"], ["a", "z"], True),
        (["a", ELISION, "z"], ["a", "b", "z", "c", "z"], True),
        (["a", ELISION, "z"], ["a", "b", "z", "c"], False),
        (["a", ELISION, "m", ELISION, "z"], ["a", "m", "z"], True),
        (["a", ELISION, "m", ELISION, "z"], ["a", "b", "z"], False),
    ]
    for expected, actual, want in match_cases:
        if matches(expected, actual) != want:
            failures.append(f"matches({expected}, {actual}) is not {want}")
    update_cases = [
        # shown, real, shown after --update
        (["a"], ["b", "c"], ["b", "c"]),
        (["a", ELISION, "z"], ["b", "c", "d", "e"], ["b", ELISION, "e"]),
        (["a", ELISION], ["b", "c", "d"], ["b", ELISION]),
        (["a", ELISION, "z"], ["b", "c"], ["b", "c"]),
    ]
    for shown, real, want in update_cases:
        if updated(shown, real) != want:
            failures.append(f"updated({shown}, {real}) is {updated(shown, real)}, not {want}")

    # Whole files: (Markdown, failures expected, text after --update or None).
    fence = "```"
    file_cases = [
        (f"{fence}console\n$ echo one\none\n{fence}\n", 0, None),
        (f"{fence}console\n$ echo one\ntwo\n{fence}\n", 1,
         f"{fence}console\n$ echo one\none\n{fence}\n"),
        # Continuation lines, an output with an elision, trailing blank lines.
        (f"{fence}console\n$ printf 'a\\nb\\nc\\n' \\\n  | cat\na\n...\n\n{fence}\n", 0, None),
        # A fixture file written before the command after it.
        (f"{fence}csv file=d/in.csv\nx,y\n1,2\n{fence}\n\n{fence}console\n$ cat d/in.csv\nx,y\n1,2\n{fence}\n",
         0, None),
        # Files persist from block to block; blocks of other languages are not run.
        (f"{fence}console\n$ echo 5 > n\n{fence}\n{fence}sh\n$ false\n{fence}\n{fence}console\n$ cat n\n5\n{fence}\n",
         0, None),
        # A failing command must be followed by echo $?, which shows its status.
        (f"{fence}console\n$ exit 3\n$ echo $?\n3\n{fence}\n", 0, None),
        (f"{fence}console\n$ exit 3\n$ echo $?\n0\n{fence}\n", 1, None),
        (f"{fence}console\n$ exit 3\n{fence}\n", 1, None),
        (f"{fence}console\n$ exit 3\n$ echo next\nnext\n{fence}\n", 1, None),
        # Standard error and standard output in the order they were written.
        (f"{fence}console\n$ echo out; echo err >&2; echo out2\nout\nerr\nout2\n{fence}\n", 0, None),
        # A block that needs a part that is not built is skipped, not failed.
        (f"{fence}console figures\n$ echo a\nb\n{fence}\n", 0, None),
    ]
    with tempfile.TemporaryDirectory(prefix="doc-examples-self-") as folder:
        for k, (text, want_failures, want_update) in enumerate(file_cases):
            for update in (False, True):
                path = pathlib.Path(folder, f"case{k}.md")
                path.write_text(text, encoding="utf-8")
                args = argparse.Namespace(bin=pathlib.Path(folder), source=pathlib.Path(folder),
                                          python=None, update=update)
                found, _, _, new_text = check_file(path, args, set())
                if not update and len(found) != want_failures:
                    failures.append(f"case {k}: {len(found)} failures, not {want_failures}: {found}")
                if update and want_update is not None and new_text != want_update:
                    failures.append(f"case {k}: --update gives {new_text!r}, not {want_update!r}")
    link_cases = [
        # Markdown, how many broken links
        ("# Top\n## A `b`: c\n[x](#top) [y](#a-b-c) [z](other.md#part-two) [w](https://e.org/#q)\n", 0),
        ("[x](#nowhere)\n", 1),
        ("[x](missing.md)\n", 1),
        ("[x](other.md#part-one)\n", 1),
        ("```\n[x](#in-a-code-block)\n```\n", 0),
    ]
    with tempfile.TemporaryDirectory(prefix="doc-examples-links-") as folder:
        pathlib.Path(folder, "other.md").write_text("# Other\n\n## Part two\n", encoding="utf-8")
        for k, (text, want) in enumerate(link_cases):
            path = pathlib.Path(folder, f"links{k}.md")
            path.write_text(text, encoding="utf-8")
            found = broken_links(path)
            if len(found) != want:
                failures.append(f"links case {k}: {found}, not {want} broken")
    for failure in failures:
        print(f"FAIL {failure}")
    print(f"self-test: {len(match_cases) + len(update_cases) + len(file_cases) + len(link_cases)} cases, "
          f"{len(failures)} failed")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    parser.add_argument("--bin", required=True, type=pathlib.Path, help="the build's bin folder")
    parser.add_argument("--source", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent.parent,
                        help="the source tree (default: this script's)")
    parser.add_argument("--python", type=pathlib.Path, help="folder of the built Python module")
    parser.add_argument("--figures", action="store_true", help="the figures module is built")
    parser.add_argument("--update", action="store_true",
                        help="rewrite the shown outputs from the real ones")
    parser.add_argument("files", nargs="*", type=pathlib.Path,
                        help="Markdown files (default: README.md and docs/*.md)")
    args = parser.parse_args()
    args.bin = args.bin.resolve()
    args.source = args.source.resolve()
    if args.python:
        args.python = args.python.resolve()
    files = args.files or [args.source / "README.md", *sorted((args.source / "docs").glob("*.md"))]
    have = {"figures"} if args.figures else set()
    if args.python:
        have.add("python")

    failures, ran = [], 0
    for path in files:
        file_failures, skipped, file_ran, new_text = check_file(path.resolve(), args, have)
        failures += broken_links(path.resolve())
        failures += file_failures
        ran += file_ran
        for line in skipped:
            print(f"skipped {line}")
        if new_text is not None:
            path.write_text(new_text, encoding="utf-8")
            print(f"updated {path}")
    for failure in failures:
        print(f"FAIL {failure}\n")
    print(f"{ran} examples run, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
