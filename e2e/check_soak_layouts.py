"""The soak's random layouts (soak.random_layout) are what it promises for every anchor it may
choose: no two monitors overlap (a pixel on two monitors is one the hosts and the rules may give
to different ones), each touches another, the strips left of and above the primary are filled
exactly. TAP; a test of the native preset's ctest.

Usage: python3 -B -m e2e.check_soak_layouts
"""

import random
import sys

from e2e.common import bounds, layout_text
from e2e.soak import ANCHORS, random_layout
from e2e.tap import Tap

LAYOUTS_PER_ANCHOR = 3000


def touching(m, o):
    """Whether M and O share an edge or a corner (and do not overlap)."""
    beside = (m.right == o.left or o.right == m.left) and m.top <= o.bottom and o.top <= m.bottom
    over = (m.bottom == o.top or o.bottom == m.top) and m.left <= o.right and o.left <= m.right
    return beside or over


def faults(monitors, anchor):
    found = []
    for i, m in enumerate(monitors):
        for o in monitors[i + 1:]:
            if m.left < o.right and o.left < m.right and m.top < o.bottom and o.top < m.bottom:
                found.append(f"{m} and {o} overlap")
        if len(monitors) > 1 and not any(touching(m, o) for o in monitors if o is not m):
            found.append(f"{m} touches no other monitor")
    left, top, _, _ = bounds(monitors)
    if (-left, -top) != anchor:
        found.append(f"{-left} pixels left of the primary and {-top} above it, want {anchor[0]} and {anchor[1]}")
    return found


def main():
    tap = Tap("soak layouts")
    for anchor in ANCHORS:
        rng = random.Random(anchor[0] * 7919 + anchor[1])
        bad = []
        for _ in range(LAYOUTS_PER_ANCHOR):
            monitors = random_layout(rng, anchor)
            if found := faults(monitors, anchor):
                bad.append(f"{layout_text(monitors)}: {'; '.join(found)}")
        tap.result(not bad, f"{LAYOUTS_PER_ANCHOR} layouts with {anchor[0]} pixels left of the primary and "
                   f"{anchor[1]} above it: none overlap, each touches another, the strips filled",
                   [f"{len(bad)} faulty, the first: {bad[0]}"] if bad else [])
    return tap.finish()


if __name__ == "__main__":
    sys.exit(main())
