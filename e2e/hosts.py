"""The hosts, as host/hosts.txt lists them, each with its adapter (e2e/NAME/adapter.py, a
subclass of base.Host named HOST there). The driver runs every variant of every host."""

import importlib
import os
from typing import NamedTuple

from e2e.common import ROOT, Fault, parse_scale

LIST = os.path.join(ROOT, "host", "hosts.txt")
COLUMNS = ("name", "presets", "e2e", "build", "test", "desktop", "variants", "soak")


class Entry(NamedTuple):
    """One line of the list (the columns are explained at its top), and the adapter's class."""
    name: str
    desktop: str
    variants: tuple
    soak: tuple       # (variant, scaling in percent) for each soak, in the list's order
    adapter: type


def load():
    """The hosts in the list's order."""
    entries = []
    with open(LIST) as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            values = [" ".join(cell.split()) for cell in line.split("|")]
            if len(values) != len(COLUMNS):
                raise Fault(f"{LIST}:{number}: want {len(COLUMNS)} cells: {' | '.join(COLUMNS)}")
            cells = dict(zip(COLUMNS, values))
            if cells["desktop"] not in ("xorg", "own"):
                raise Fault(f"{LIST}:{number}: desktop '{cells['desktop']}', want xorg or own")
            variants = tuple(cells["variants"].split())
            module = importlib.import_module(f"e2e.{cells['name']}.adapter")
            soak = []
            for word in cells["soak"].split():
                variant, colon, scale = word.partition(":")
                soak += [(v, parse_scale(scale) if colon else 100) for v in (variants if word == "all" else [variant])]
                if variant != "all" and variant not in variants:
                    raise Fault(f"{LIST}:{number}: the soak names a variant the host does not have: {word}")
                if colon and not (parse_scale(scale) and module.HOST.scales(variant)):
                    raise Fault(f"{LIST}:{number}: a soak at a scaling {variant} cannot show: {word}")
            entries.append(Entry(cells["name"], cells["desktop"], variants, tuple(soak), module.HOST))
    return entries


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
