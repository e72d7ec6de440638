"""One program run on one host: the steps of the tables (explained at the top of
e2e/scenarios.txt) and the tick synchronisation they share with the soak.

Nothing waits by the clock: after each move, start or layout change the driver goes on once
the program has read the cursor twice since (so its first read saw the new position, and what
that tick did is over). A check reads the position once. There are no retries: a scenario fails
on its first failed check and says what each side saw.
"""

import re
import time

from e2e.common import Fault, table_layout

TICKS_AFTER_MOVE = 2
TICK_FUSE_SECONDS = 10      # only a fuse: ticks come every 10 to 50 ms
NO_TICK_TICKS = 50          # how many of its slowest ticks a program must stay silent for
NO_TICK_MIN_SECONDS = 1.0
LAG_MARGIN_SECONDS = 0.05   # the program's clock counts whole milliseconds


class Run:
    """One program run on one host: the tick synchronisation and what the steps share."""

    slowest_tick = 0.0   # seconds, over the whole run of the driver: the program's own pace

    def __init__(self, host):
        self.host = host
        self.ticking = False
        self.last_move = None     # (point, when it was sent)
        self.jump = None          # (when the move that made it was sent, when it was seen)

    def wait_ticks(self, count, after):
        """Waits until the program has read the cursor COUNT times more than it had when
        the driver took the count (right after the action AFTER was done)."""
        if not self.ticking:
            return
        start = time.monotonic()
        base = self.host.ticks()
        while (seen := self.host.ticks() - base) < count:
            if time.monotonic() - start > TICK_FUSE_SECONDS:
                raise Fault(f"the program read the cursor {seen} times in {TICK_FUSE_SECONDS} s after {after}, "
                            f"want {count}")
            time.sleep(0.002)
        Run.slowest_tick = max(Run.slowest_tick, (time.monotonic() - start) / count)

    def move(self, point):
        self.last_move = (point, time.monotonic())
        self.host.move(point)
        self.wait_ticks(TICKS_AFTER_MOVE, f"the move to {fmt(point)}")

    def start(self, word, words):
        self.ticking = self.host.start(word, words)
        self.wait_ticks(TICKS_AFTER_MOVE, f"'{word}'")

    def check(self, point):
        at = self.host.cursor()
        if at != point:
            raise Fault(f"the cursor is at {fmt(at)}, want {fmt(point)}", self.host.report())
        if self.last_move and point != self.last_move[0]:
            self.jump = (self.last_move[1], time.monotonic())

    def lag_passed(self, ms):
        """Checks that the steps since the last jump seen took less than MS (so a jump they
        saw withheld was withheld by the lag), then waits until MS have passed since that
        jump, and for ticks. The one wait for time in the harness: the program's lag is
        the thing being tested."""
        if self.jump is None:
            raise Fault("no jump seen before: nothing to measure the lag from")
        checked = time.monotonic() - self.jump[0]
        if checked * 1000 >= ms:
            raise Fault(f"the steps since the jump took {checked * 1000:.0f} ms, not less than the lag of {ms} ms: "
                        f"they cannot tell a withheld jump (a stalled machine)")
        time.sleep(max(0.0, self.jump[1] + ms / 1000 + LAG_MARGIN_SECONDS - time.monotonic()))
        self.wait_ticks(TICKS_AFTER_MOVE, f"{ms} ms")

    def no_ticks(self):
        """The program reads the cursor no more: no tick while it would have ticked
        NO_TICK_TICKS times at the slowest pace seen so far (at least NO_TICK_MIN_SECONDS).
        An absence has no event to wait for: this is an observation window, not a wait
        for something to happen."""
        count = self.host.ticks_at_rest
        base = count()
        window = min(TICK_FUSE_SECONDS, max(NO_TICK_MIN_SECONDS, NO_TICK_TICKS * self.slowest_tick))
        time.sleep(window)
        if (seen := count() - base) != 0:
            raise Fault(f"the program read the cursor {seen} times in {window:.1f} s")
        self.ticking = False


def fmt(point):
    return f"{point[0]},{point[1]}"


def parse_point(text):
    match = re.fullmatch(r"(-?\d+),(-?\d+)", text)
    if not match:
        raise Fault(f"not a point: '{text}'")
    return int(match.group(1)), int(match.group(2))


def run_step(run, step, words):
    """One step of a table (the words are explained at the top of e2e/scenarios.txt)."""
    word, _, arg = step.partition(":")
    if re.fullmatch(r"-?\d+,-?\d+", step):
        run.move(parse_point(step))
    elif step.startswith("="):
        run.check(parse_point(step[1:]))
    elif word.startswith("start"):
        run.start(word, words)
    elif word == "layout":
        run.host.change_layout(table_layout(arg))
        run.wait_ticks(TICKS_AFTER_MOVE, "the layout change")
    elif word == "ticks":
        run.wait_ticks(int(arg), "an idle moment")
    elif word == "no-ticks":
        run.no_ticks()
    elif word == "lag-passed":
        run.lag_passed(int(arg))
    else:
        run.host.command(word, arg)
