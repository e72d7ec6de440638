"""The TAP report of the Python checks, in the shape every reporter of the project prints
(tests/tap.sh describes it):

    ok N - name
    not ok N - name
    #   what was seen          (detail lines)
    ok N - name # SKIP why
    1..N
    WHAT: P passed, F failed[, S skipped][; FAILED: not run: NAME, ...]

A skip that must not pass unnoticed (a host that is not built) is reported as a skip and
named at the end of the summary, and fails the run. The exit status is 1 when a check failed,
such a skip was made, or none passed.
"""


class Tap:
    def __init__(self, what):
        self.what = what
        self.passed = self.failed = self.skipped = 0
        self.not_run = []

    def count(self):
        return self.passed + self.failed + self.skipped

    def detail(self, text):
        """'# ' lines, one for each line of TEXT."""
        for line in str(text).splitlines():
            print(f"# {line}", flush=True)

    def result(self, ok, name, details=()):
        """'ok N - NAME' or 'not ok N - NAME', then each of DETAILS as a '#   ' line."""
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        print(f"{'ok' if ok else 'not ok'} {self.count()} - {name}", flush=True)
        for line in details:
            self.detail(f"  {line}")

    def skip(self, name, why, fails=False):
        """'ok N - NAME # SKIP WHY'; with FAILS the run fails for it."""
        self.skipped += 1
        if fails:
            self.not_run.append(name)
        print(f"ok {self.count()} - {name} # SKIP {why}", flush=True)

    def finish(self):
        """Prints the plan and the summary; returns the exit status."""
        line = f"{self.what}: {self.passed} passed, {self.failed} failed"
        if self.skipped:
            line += f", {self.skipped} skipped"
        if self.not_run:
            line += f"; FAILED: not run: {', '.join(self.not_run)}"
        print(f"1..{self.count()}")
        print(line, flush=True)
        return 0 if self.failed == 0 and not self.not_run and self.passed > 0 else 1
