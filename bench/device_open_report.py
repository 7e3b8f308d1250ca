#!/usr/bin/python3
"""Prints the device open section of scripts/bench from its raw results.

usage: device_open_report.py DEVICE_OPEN_JSON

Reads the median row of the case "open" (Google Benchmark JSON): the median
times of its variants velmor (tango_open_device then tango_close_device),
raw_alias (a raw proxy, its three queries and the alias query) and raw (the
same without the alias query), all from the same rounds, and their paired
ratios (medians of per-round ratios).
"""

import json
import sys


def main():
    with open(sys.argv[1]) as f:
        runs = json.load(f)["benchmarks"]
    row = next((r for r in runs
                if r.get("aggregate_name") == "median" and not r.get("error_occurred")), None)
    if row is None:
        print("(no result: see device_open.txt)")
        return 1
    header = ("case", "velmor ms", "raw+alias ms", "raw ms", "velmor/raw+alias", "velmor/raw",
              "raw+alias/raw")
    values = ("open+close",) + tuple(
        "%.3f" % row[k] for k in ("velmor_ms", "raw_alias_ms", "raw_ms", "velmor/raw_alias",
                                  "velmor/raw", "raw_alias/raw"))
    widths = [max(len(a), len(b)) for a, b in zip(header, values)]
    for line in (header, values):
        print("  ".join(x.rjust(w) if i else x.ljust(w)
                        for i, (x, w) in enumerate(zip(line, widths))))
    print("(times: the variants' medians over the same rounds; ratios: medians of per-round ratios)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
