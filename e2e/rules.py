"""The project's own rules, asked natively: build/native/landing_oracle (e2e/oracle/, built
from logic/ by the native preset), one question a line. The harness asks it instead of
copying a rule: where a tick leaves the cursor (the soak), the settings a line of switch words
gives (a host without a command line), a layout as the project reads it (the check of the
harness's own layout reader)."""

import os
import re
import subprocess

from e2e.common import ROOT, Fault, end_process, layout_text

ORACLE = os.path.join(ROOT, "build", "native", "landing_oracle")


def missing():
    """What is missing to ask the rules ("" when nothing is)."""
    return "" if os.path.isfile(ORACLE) else os.path.relpath(ORACLE, ROOT)


class Oracle:
    def __init__(self, path=ORACLE):
        if not os.path.isfile(path):
            raise Fault(f"{path} is missing; build the native preset")
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, question):
        """The answer's line; "error: ..." when the question has none."""
        self.process.stdin.write(question + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            raise Fault(f"the oracle ended (asked '{question}')")
        return answer.rstrip("\n")

    def landing(self, monitors, words, last, point):
        """Where the program's next tick leaves the cursor: MONITORS, switch WORDS, the position
        it saw LAST, the POINT it reads now."""
        answer = self.ask(f"{layout_text(monitors)} | {words} | {last[0]},{last[1]} | {point[0]},{point[1]}")
        if not re.fullmatch(r"-?\d+,-?\d+", answer):
            raise Fault(f"the oracle answered '{answer}'")
        x, y = answer.split(",")
        return int(x), int(y)

    def settings(self, words):
        """The settings the switch WORDS give, as {"corners": "true"|"false", "lag": "MS"} (the
        lag in milliseconds, "0" for none)."""
        answer = self.ask(f"settings | {words}")
        if answer.startswith("error: "):
            raise Fault(f"the switch words '{words}': {answer[7:]}")
        return dict(pair.split("=", 1) for pair in answer.split())

    def layout(self, text):
        """TEXT as the project reads a layout: its monitors written back, or "error: ..."."""
        return self.ask(f"layout | {text}")

    def close(self):
        end_process(self.process)
