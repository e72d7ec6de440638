#!/usr/bin/env python3
"""The list of hosts, host/hosts.txt: its one reader. CMake (at configure), scripts/hosts.sh (for
the bash scripts) and the end-to-end driver (e2e/hosts.py) all ask it, so they cannot disagree.

Usage: hosts.py [--list FILE] names           every host, one a line, in the list's order
       hosts.py [--list FILE] get NAME KEY    the value of KEY for host NAME (empty when left out)
       hosts.py [--list FILE] of NAME...      the hosts these host or variant names belong to, once each
       hosts.py [--list FILE] table           NAME, KEY and VALUE, tab-separated, for every key of every
                                              host (scripts/hosts.sh reads this once)
       hosts.py [--list FILE] check           checks the list, prints nothing when it is good

A line that is not right stops every command with `FILE:LINE: what is wrong` on standard error
and exit status 1; a name the list does not hold, with exit status 2.
"""

import importlib
import os
import re
import sys
from typing import NamedTuple

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if ROOT not in sys.path:   # run as a script: the e2e package is read from the tree
    sys.path.insert(0, ROOT)

from e2e.common import parse_scale  # noqa: E402 (needs ROOT on the path first)

LIST = os.path.join(ROOT, "host", "hosts.txt")

# Every key, in the order a block is best written in.
KEYS = ("host", "presets", "e2e preset", "e2e targets", "e2e release", "packages to build",
        "packages to test", "desktop", "variants", "soak")
REQUIRED = ("host", "desktop", "variants")
DESKTOPS = ("xorg", "own")
NAME = re.compile(r"[a-z][a-z0-9-]*\Z")   # a host's or a variant's name: a folder name too
SOAK = re.compile(r"(?P<variant>[^ ,]+)(?: at (?P<scale>[^ ]+))?(?: with (?P<words>.+))?\Z")


class ListError(Exception):
    """A line of the list that is not right: `FILE:LINE: what is wrong`."""


class Soak(NamedTuple):
    variant: str
    scale: int = 100   # every monitor's scaling, in percent
    words: str = ""    # switch words added to the program's command line for this soak

    def __str__(self):
        """The soak's name in the reports: "windows-wine10 at 150 % with physical"."""
        return (self.variant + (f" at {self.scale} %" if self.scale != 100 else "")
                + (f" with {self.words}" if self.words else ""))


class Host(NamedTuple):
    name: str
    line: int            # where its block begins
    values: dict         # key -> value, as written (spaces made single)
    presets: tuple
    e2e_preset: str      # "" when its end-to-end tests build no preset
    e2e_targets: tuple   # () for all of e2e_preset's targets
    e2e_release: bool    # they install its release files, made from the work tree
    desktop: str
    variants: tuple
    soak: tuple          # Soak, in the list's order


def shown(path):
    """PATH as the messages name it: from the top of the tree when it lies inside."""
    relative = os.path.relpath(path, ROOT)
    return path if relative.startswith("..") else relative


def adapter_scales(host, variant):
    """Whether the end-to-end adapter of HOST (e2e/HOST/adapter.py) can show VARIANT's monitors at
    a scaling other than 100 %; a host without one shows none."""
    try:
        adapter = importlib.import_module(f"e2e.{host}.adapter")
    except ModuleNotFoundError as e:
        if e.name not in (f"e2e.{host}", f"e2e.{host}.adapter"):
            raise
        return False
    return adapter.HOST.scales(variant)


def read_blocks(path):
    """The blocks of the list at PATH: for each, its `host:` line's number and [(number, key,
    value)]. Checks the shape of every line."""
    where = shown(path)
    blocks, block = [], None
    with open(path, encoding="utf-8") as f:
        for number, text in enumerate(f, 1):
            text = text.rstrip("\n")
            if text.startswith("#"):
                continue
            if not text.strip():
                block = None
                continue
            key, colon, value = text.partition(":")
            if not colon or key != key.strip() or not key:
                raise ListError(f"{where}:{number}: not a `key: value` line: {text!r}")
            if key not in KEYS:
                raise ListError(f"{where}:{number}: unknown key '{key}' (the keys: {', '.join(KEYS)})")
            value = " ".join(value.split())
            if not value:
                raise ListError(f"{where}:{number}: '{key}' without a value (leave the line out instead)")
            if key == "host":
                if block is not None:
                    raise ListError(f"{where}:{number}: a blank line goes before each 'host:' line")
                block = (number, [])
                blocks.append(block)
            elif block is None:
                raise ListError(f"{where}:{number}: '{key}' outside a host's block (a block begins with 'host:')")
            if any(key == seen for _, seen, _ in block[1]):
                raise ListError(f"{where}:{number}: a second '{key}' line for this host")
            block[1].append((number, key, value))
    return blocks


def parse(path=LIST, scales=adapter_scales):
    """The hosts of the list at PATH, in its order. Raises ListError at the first line that is not
    right. SCALES(host, variant) says whether a variant can show a scaling a soak asks for."""
    where = shown(path)
    hosts = []
    owner = {}   # a host or variant name -> the host it belongs to
    for start, lines in read_blocks(path):
        values = {key: value for _, key, value in lines}
        at = {key: number for number, key, _ in lines}
        name = values["host"]

        def fault(key, what):
            raise ListError(f"{where}:{at.get(key, start)}: {what}")

        if not NAME.match(name):
            fault("host", f"host '{name}': a name is lower-case letters, digits and '-', a letter first")
        for earlier in hosts:
            if earlier.name == name:
                fault("host", f"host {name} is listed twice (first at line {earlier.line})")
        for key in REQUIRED:
            if key not in values:
                fault("host", f"host {name} has no '{key}:' line")
        if values["desktop"] not in DESKTOPS:
            fault("desktop", f"desktop '{values['desktop']}': want {' or '.join(DESKTOPS)}")
        presets = tuple(values.get("presets", "").split())
        e2e_preset = values.get("e2e preset", "")
        e2e_targets = tuple(values.get("e2e targets", "").split())
        if e2e_preset and e2e_preset not in presets:
            fault("e2e preset", f"e2e preset '{e2e_preset}' is not one of the host's presets ({' '.join(presets)})")
        if e2e_targets and not e2e_preset:
            fault("e2e targets", "'e2e targets' without an 'e2e preset' to build them in")
        if values.get("e2e release", "yes") != "yes":
            fault("e2e release", f"e2e release '{values['e2e release']}': want yes (or leave the line out)")
        e2e_release = "e2e release" in values
        if e2e_release and e2e_preset:
            fault("e2e release", "'e2e release' and 'e2e preset' both: the end-to-end tests use one or the other")
        variants = tuple(values["variants"].split())
        for variant in variants:
            if not NAME.match(variant):
                fault("variants", f"variant '{variant}': a name is lower-case letters, digits and '-', a letter first")
            if variants.count(variant) > 1:
                fault("variants", f"variant {variant} is named twice")
        for known in (name, *variants):
            if owner.get(known, name) != name:
                fault("host" if known == name else "variants",
                      f"'{known}' already names host {owner[known]} or one of its variants (a name means one host)")
        soak = []
        for entry in values["soak"].split(",") if "soak" in values else ():
            entry = entry.strip()
            match = SOAK.match(entry)
            if not match:
                fault("soak", f"soak '{entry}': want VARIANT, VARIANT at N%, each maybe ending in `with WORDS`")
            variant, scale, words = match.group("variant", "scale", "words")
            if variant not in variants:
                fault("soak", f"soak '{entry}': {variant} is not a variant of host {name} ({' '.join(variants)})")
            percent = 100
            if scale is not None:
                percent = parse_scale(scale)
                if percent is None:
                    fault("soak", f"soak '{entry}': scaling '{scale}', want N% (N a multiple of 25 from 100 to 500)")
                if percent != 100 and not scales(name, variant):
                    fault("soak", f"soak '{entry}': {variant} cannot show monitors at {percent} % "
                                  f"(its adapter's scales(), e2e/{name}/adapter.py)")
            if any(s.variant == variant and s.scale == percent and s.words == (words or "") for s in soak):
                fault("soak", f"soak '{entry}' is named twice")
            soak.append(Soak(variant, percent, words or ""))
        owner.update({known: name for known in (name, *variants)})
        hosts.append(Host(name, start, values, presets, e2e_preset, e2e_targets, e2e_release, values["desktop"],
                          variants, tuple(soak)))
    if not hosts:
        raise ListError(f"{where}:1: no host in the list")
    return hosts


def find(hosts, name, path):
    """The host called NAME, or LookupError."""
    for host in hosts:
        if host.name == name:
            return host
    raise LookupError(f"no host {name} in {shown(path)} (hosts: {' '.join(h.name for h in hosts)})")


def of(hosts, names, path):
    """The names of the hosts NAMES (host or variant names) belong to, once each, in NAMES' order."""
    found = []
    for name in names:
        host = next((h for h in hosts if name == h.name or name in h.variants), None)
        if host is None:
            listed = ", ".join(f"{h.name} ({' '.join(h.variants)})" for h in hosts)
            raise LookupError(f"no host or variant {name} in {shown(path)} (hosts: {listed})")
        if host.name not in found:
            found.append(host.name)
    return found


def main(argv):
    path = LIST
    if argv[:1] == ["--list"] and len(argv) >= 2:
        path, argv = argv[1], argv[2:]
    command, args = (argv[0], argv[1:]) if argv else ("", [])
    try:
        hosts = parse(path)
        if command == "names" and not args:
            print("\n".join(host.name for host in hosts))
        elif command == "get" and len(args) == 2:
            if args[1] not in KEYS:
                raise LookupError(f"no key '{args[1]}' (the keys: {', '.join(KEYS)})")
            print(find(hosts, args[0], path).values.get(args[1], ""))
        elif command == "of" and args:
            print("\n".join(of(hosts, args, path)))
        elif command == "table" and not args:
            print("\n".join(f"{host.name}\t{key}\t{host.values.get(key, '')}" for host in hosts for key in KEYS))
        elif command == "check" and not args:
            pass
        else:
            print(__doc__.split("\n\n")[1], file=sys.stderr)
            return 2
    except ListError as e:
        print(e.args[0], file=sys.stderr)
        return 1
    except LookupError as e:
        print(f"hosts.py: {e.args[0]}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
