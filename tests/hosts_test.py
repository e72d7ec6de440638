#!/usr/bin/env python3
"""The list of hosts' one reader (scripts/hosts.py): the real list reads as the hosts are, and
each kind of malformed line is refused with its file and line. TAP; "hosts list: N passed, M
failed". Run from anywhere: python3 -B tests/hosts_test.py"""

import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)

from e2e.tap import Tap  # noqa: E402 (needs ROOT on the path first)
from scripts import hosts  # noqa: E402

GOOD = """\
# a comment
host: one
presets: p1 p2
e2e preset: p2
e2e targets: t1 t2
packages to build: b
packages to test: t
desktop: xorg
variants: one-a one-b
soak: one-a, one-b at 150%, one-b at 150% with physical corners

host: two
e2e release: yes
desktop: own
variants: two
"""


def scales(host, variant):
    """Stands in for the adapters: only one-b shows a scaling."""
    return variant == "one-b"


def changed(old, new):
    """GOOD with OLD (a whole line, or a line to add at the end when None) replaced by NEW."""
    assert old is None or old + "\n" in GOOD, old
    return GOOD + new if old is None else GOOD.replace(old + "\n", new, 1)


# name, the list, the line the reader must name, a part of what it must say there
MALFORMED = [
    ("not key: value", changed("desktop: own", "desktop own\n"), 14, "not a `key: value` line"),
    ("unknown key", changed("packages to test: t", "packages for tests: t\n"), 7, "unknown key 'packages for tests'"),
    ("indented key", changed("desktop: own", " desktop: own\n"), 14, "not a `key: value` line"),
    ("empty value", changed("presets: p1 p2", "presets:\n"), 3, "'presets' without a value"),
    ("required key missing", changed("desktop: own", ""), 12, "host two has no 'desktop:' line"),
    ("a key twice", changed("desktop: own", "desktop: own\ndesktop: xorg\n"), 15, "a second 'desktop' line"),
    ("a key before any host", "desktop: own\n" + GOOD, 1, "outside a host's block"),
    ("no blank line between hosts", GOOD.replace("\n\nhost: two", "\nhost: two"), 11,
     "a blank line goes before each 'host:' line"),
    ("host listed twice", changed(None, "\nhost: one\ndesktop: own\nvariants: uno\n"), 17,
     "host one is listed twice (first at line 2)"),
    ("bad desktop", changed("desktop: own", "desktop: wayland\n"), 14, "desktop 'wayland': want xorg or own"),
    ("bad host name", changed("host: two", "host: Two\n"), 12, "host 'Two': a name is lower-case"),
    ("variant of another host", changed("variants: two", "variants: two one-a\n"), 15,
     "'one-a' already names host one or one of its variants"),
    ("variant twice", changed("variants: two", "variants: two two\n"), 15, "variant two is named twice"),
    ("e2e preset not a preset", changed("e2e preset: p2", "e2e preset: p3\n"), 4, "e2e preset 'p3' is not one"),
    ("e2e targets without a preset", changed("e2e release: yes", "e2e targets: t\n"), 13,
     "'e2e targets' without an 'e2e preset'"),
    ("e2e release not yes", changed("e2e release: yes", "e2e release: no\n"), 13, "e2e release 'no': want yes"),
    ("e2e release and preset", changed("e2e release: yes", "e2e release: yes\npresets: q\ne2e preset: q\n"), 13,
     "'e2e release' and 'e2e preset' both"),
    ("soak of an unknown variant", changed("variants: two", "variants: two\nsoak: three\n"), 16,
     "soak 'three': three is not a variant of host two"),
    ("soak of a variant at a scaling it cannot show", changed("soak: one-a, one-b at 150%, one-b at 150% with "
     "physical corners", "soak: one-a at 125%\n"), 10, "one-a cannot show monitors at 125 %"),
    ("soak at a scaling that is none", changed("soak: one-a, one-b at 150%, one-b at 150% with physical corners",
                                               "soak: one-b at 130%\n"), 10, "scaling '130%'"),
    ("soak entry malformed", changed("soak: one-a, one-b at 150%, one-b at 150% with physical corners",
                                     "soak: one-a one-b\n"), 10, "want VARIANT, VARIANT at N%"),
    ("soak twice", changed("soak: one-a, one-b at 150%, one-b at 150% with physical corners",
                           "soak: one-a, one-a\n"), 10, "soak 'one-a' is named twice"),
    ("no host at all", "# nothing\n", 1, "no host in the list"),
]


def refusal(path):
    """The reader's message for the list at PATH, or None when it reads it."""
    try:
        hosts.parse(path, scales)
    except hosts.ListError as e:
        return e.args[0]
    return None


def main():
    tap = Tap("hosts list")

    def result(ok, name, details):
        tap.result(ok, name, () if ok else details)
    real = hosts.parse()
    result([h.name for h in real] == ["windows", "x11", "gnome", "plasma", "wlr"]
           and all(h.variants and h.desktop for h in real),
           "the real list reads: windows, x11, gnome, plasma, wlr, each with its variants and desktop",
           [repr(h) for h in real])
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "hosts.txt")
        with open(path, "w") as f:
            f.write(GOOD)
        one, two = hosts.parse(path, scales)
        want = (("p1", "p2"), "p2", ("t1", "t2"), False,
                (hosts.Soak("one-a"), hosts.Soak("one-b", 150), hosts.Soak("one-b", 150, "physical corners")))
        result((one.presets, one.e2e_preset, one.e2e_targets, one.e2e_release, one.soak) == want
               and (two.presets, two.e2e_preset, two.e2e_release, two.soak) == ((), "", True, ()),
               "a list with every key reads as written", [repr(one), repr(two)])
        result(str(one.soak[2]) == "one-b at 150 % with physical corners",
               "a soak with switch words names them in its report line", [str(one.soak[2])])
        for name, text, line, what in MALFORMED:
            with open(path, "w") as f:
                f.write(text)
            message = refusal(path)
            result(message is not None and message.startswith(f"{path}:{line}: ") and what in message,
                   f"refused, at its line: {name}", [f"got {message!r}", f"want {path}:{line}: ...{what}..."])
        # As CMake and scripts/hosts.sh ask it: the message on standard error, exit status 1.
        with open(path, "w") as f:
            f.write("host: one\ndesktop: wayland\nvariants: one\n")
        run = subprocess.run([sys.executable, "-B", os.path.join(ROOT, "scripts", "hosts.py"), "--list", path,
                              "names"], capture_output=True, text=True)
        wrong = f"{path}:2: desktop 'wayland': want xorg or own\n"
        result(run.returncode == 1 and run.stdout == "" and run.stderr == wrong,
               "the command refuses it: exit status 1, the message on standard error",
               [f"status {run.returncode}", f"stdout {run.stdout!r}", f"stderr {run.stderr!r}"])
    return tap.finish()


if __name__ == "__main__":
    sys.exit(main())
