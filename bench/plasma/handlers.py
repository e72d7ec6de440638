#!/usr/bin/env python3
"""Sums up bench/plasma/bench_handlers.sh's blocks: reads its "block ROUND KIND NS" lines
and prints "key value" lines for bench/plasma/bench.sh.

Usage: python3 bench/plasma/handlers.py BLOCKS_FILE MOVES COPIES

In each round, a kind's handler costs (its block - the block without scripts) / (COPIES x
MOVES), in microseconds a move. Printed: the median over the rounds of each kind's cost, with
the lowest and highest round; Trevasso's median against the bare script's (judged), and the
lowest and highest of the rounds' own ratios; the block without scripts per move (the move's
own cost).
"""

import statistics
import sys


def spread(values, digits):
    return f"{min(values):.{digits}f}-{max(values):.{digits}f}"


def main(path, moves, copies):
    rounds = {}
    for line in open(path):
        word, number, kind, ns = line.split()
        if word == "block":
            rounds.setdefault(int(number), {})[kind] = int(ns)
    cost = {kind: [] for kind in ("trevasso", "bare", "empty")}
    ratios, none = [], []
    for blocks in rounds.values():
        none.append(blocks["none"] / moves / 1000)
        for kind in cost:
            cost[kind].append((blocks[kind] - blocks["none"]) / (copies * moves) / 1000)
        # A round whose bare handler came out at nothing (the noise of its blocks) has no ratio.
        ratios.append(cost["trevasso"][-1] / cost["bare"][-1] if cost["bare"][-1] > 0 else float("inf"))
    print("rounds", len(rounds))
    print("ratio", f"{statistics.median(cost['trevasso']) / statistics.median(cost['bare']):.2f}")
    print("ratios", spread(ratios, 2))
    for kind, values in cost.items():
        print(f"{kind}_us", f"{statistics.median(values):.2f}")
        print(f"{kind}_us_spread", spread(values, 2))
    print("none_us", f"{statistics.median(none):.0f}")
    print("none_us_spread", spread(none, 0))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: handlers.py BLOCKS_FILE MOVES COPIES")
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
