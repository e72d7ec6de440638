"""The hosts, as host/hosts.txt lists them (read by scripts/hosts.py, the list's one reader), each
with its adapter (e2e/NAME/adapter.py, a subclass of adapter.Host named HOST there). The driver
runs every variant of every host."""

import importlib
from typing import NamedTuple

from e2e.common import Fault
from scripts import hosts as listed


class Entry(NamedTuple):
    """One host of the list, and its adapter's class."""
    name: str
    desktop: str
    variants: tuple
    soak: tuple       # scripts.hosts.Soak (variant, scaling in percent, switch words), in the list's order
    adapter: type


def load():
    """The hosts in the list's order."""
    try:
        found = listed.parse()
    except listed.ListError as e:
        raise Fault(e.args[0])
    return [Entry(h.name, h.desktop, h.variants, h.soak, importlib.import_module(f"e2e.{h.name}.adapter").HOST)
            for h in found]


def variants(entries):
    """Every variant's name with its host's entry, in the list's order."""
    return {variant: entry for entry in entries for variant in entry.variants}


def ready(tap, variant, host, layouts):
    """Prepares HOST for LAYOUTS (its prepare hook); when it cannot be, fails the variant with
    what it saw, ends it and returns False (its rows are not run; the other variants are)."""
    try:
        host.prepare(layouts)
        return True
    except Fault as e:
        tap.result(False, f"{variant}: ready for its rows", [e.args[0], *(e.args[1] if len(e.args) > 1 else [])])
        host.close()
        return False
