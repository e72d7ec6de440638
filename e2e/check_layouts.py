"""The harness's layout reader (common.parse_layout) answers every text of tests/layouts.txt as
the project's own does (ParseLayout, asked through the oracle's `layout | TEXT`): the same
monitors, or the same reason for refusing. TAP; a test of the native preset's ctest.

Usage: python3 -B -m e2e.check_layouts [ORACLE]   (default build/native/landing_oracle)
"""

import os
import sys

from e2e.common import ROOT, Fault, layout_text, parse_layout
from e2e.rules import ORACLE, Oracle
from e2e.tap import Tap

TEXTS = os.path.join(ROOT, "tests", "layouts.txt")


def python_answer(text):
    try:
        return layout_text(parse_layout(text))
    except Fault as e:
        return f"error: {e.args[0]}"


def main(argv):
    with open(TEXTS, encoding="utf-8") as f:
        texts = [line.rstrip("\n") for line in f if not line.startswith("#")]
    texts += ["", "  \t "]   # no monitors at all (blank lines cannot stand in the file)
    tap = Tap("layouts")
    oracle = Oracle(argv[0] if argv else ORACLE)
    try:
        for text in texts:
            want, got = oracle.layout(text), python_answer(text)
            tap.result(got == want, f"'{text}' -> {want}", [] if got == want else [f"e2e/common.py: {got}"])
    finally:
        oracle.close()
    return tap.finish()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
