#!/usr/bin/python3
"""Prints the data transfer section of scripts/bench from its raw results.

usage: data_transfer_report.py RESULTS_DIR

Reads data_transfer_SIDE_ALLOC.json (Google Benchmark, medians of the
repetitions) and pytango_SIDE_ALLOC.json (pytango_read.py) for the image
sides 1024, 2048, 4096 and 8192 (2, 8, 32 and 128 MiB of unsigned 16-bit
pixels) and the allocator settings "kept" and "default".
"""

import json
import os
import re
import sys

SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
SIZES = (("1024", "2"), ("2048", "8"), ("4096", "32"), ("8192", "128"))
ALLOCATORS = (("kept", "allocator keeps large blocks (mallopt)"),
              ("default", "allocator defaults (VELMOR_HOST_NO_MALLOPT=1)"))


def load(results):
    ours, peer = {}, {}  # (alloc, case) / (alloc, side, attribute) -> seconds
    for name in os.listdir(results):
        m = re.match(r"data_transfer_(\d+)_(\w+)\.json$", name)
        if not m:
            continue
        side, alloc = m.groups()
        with open(os.path.join(results, name)) as f:
            for r in json.load(f)["benchmarks"]:
                if r.get("aggregate_name") != "median" or r.get("error_occurred"):
                    continue
                case = r["run_name"].replace("/real_time", "")
                ours[(alloc, case)] = r["real_time"] * SCALE[r["time_unit"]]
        peer_path = os.path.join(results, "pytango_%s_%s.json" % (side, alloc))
        if os.path.exists(peer_path):
            with open(peer_path) as f:
                for attribute, seconds in json.load(f).items():
                    peer[(alloc, side, attribute)] = seconds
    return ours, peer


def ms(t):
    return "%.3f" % (t * 1e3) if t else "-"


def ratio(a, b):
    return "%.3f" % (a / b) if a and b else "-"


def table(header, rows):
    widths = [max(len(str(x)) for x in col) for col in zip(header, *rows)]
    for row in (header,) + tuple(rows):
        print("  ".join(str(x).rjust(w) if i else str(x).ljust(w)
                        for i, (x, w) in enumerate(zip(row, widths))))
    print()


def main():
    ours, peer = load(sys.argv[1])
    for alloc, title in ALLOCATORS:
        print("-- " + title)
        rows = []
        for side, mib in SIZES:
            v = ours.get((alloc, "read_image/%s/velmor" % mib))
            r = ours.get((alloc, "read_image/%s/raw" % mib))
            p = peer.get((alloc, side, "ushort_image_ro"))
            rows.append(("read %s MiB" % mib, ms(v), ms(r), ratio(v, r), ms(p), ratio(v, p)))
        v = ours.get((alloc, "read_scalar/velmor"))
        r = ours.get((alloc, "read_scalar/raw"))
        p = peer.get((alloc, "1024", "double_scalar"))
        rows.append(("read scalar", ms(v), ms(r), ratio(v, r), ms(p), ratio(v, p)))
        table(("case", "velmor ms", "raw ms", "velmor/raw", "pytango ms", "velmor/pytango"),
              rows)
        rows = []
        for side, mib in SIZES:
            v = ours.get((alloc, "write_image/%s/velmor" % mib))
            r = ours.get((alloc, "write_image/%s/raw" % mib))
            rows.append(("write %s MiB" % mib, ms(v), ms(r), ratio(v, r)))
        table(("case", "velmor ms", "raw ms", "velmor/raw"), rows)
        one = ours.get((alloc, "read_list/velmor"))
        each = ours.get((alloc, "read_each/velmor"))
        table(("case", "1 request ms", "10 requests ms", "ratio"),
              [("10 scalar attributes", ms(one), ms(each), ratio(one, each))])
    return 0


if __name__ == "__main__":
    sys.exit(main())
