"""A host's test helper: a process that takes one command a line on its standard input and
answers each with one line, "ok ..." or "fail <why>" (the hosts' helpers in e2e/NAME/)."""

import os
import select
import subprocess
import time

from e2e.common import Fault, end_process


class LineHelper:
    def __init__(self, argv, env, stderr):
        """Starts ARGV; STDERR is an open file (the helper's errors, and under Wine the
        program's relay trace, which the helper passes on)."""
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=stderr)
        self.pending = b""

    def running(self):
        return self.process.poll() is None

    def ask(self, line, seconds):
        """Sends one command; returns the answer's text after 'ok', or raises Fault. SECONDS
        is only a fuse."""
        answer = self.exchange(line, seconds)
        if answer == "ok" or answer.startswith("ok "):
            return answer[3:]
        raise Fault(answer[5:] if answer.startswith("fail ") else f"'{answer}' from the helper to '{line}'")

    def exchange(self, line, seconds):
        """Sends one command; returns its answer's line as it came (for a helper whose answers
        are not "ok"/"fail"; LINE None: the next line it writes by itself). SECONDS is only a fuse."""
        if not self.running():
            raise Fault(f"the helper is not running (asked '{line}')")
        try:
            if line is not None:
                self.process.stdin.write(line.encode() + b"\n")
                self.process.stdin.flush()
        except OSError as e:
            raise Fault(f"the helper did not take '{line}': {e}") from None
        deadline = time.monotonic() + seconds
        fd = self.process.stdout.fileno()
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                raise Fault(f"no answer from the helper to '{line}' in {seconds} s")
            chunk = os.read(fd, 4096)
            if not chunk:
                raise Fault(f"the helper ended while answering '{line}'")
            self.pending += chunk
        answer, self.pending = self.pending.split(b"\n", 1)
        return answer.decode(errors="replace").rstrip("\r")

    def close(self):
        # End of input makes the helper end the program under test and itself.
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            end_process(self.process)
