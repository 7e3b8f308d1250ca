#!/usr/bin/python3
"""Prints the data transfer section of scripts/bench from its raw results.

usage: data_transfer_report.py RESULTS_DIR

Reads data_transfer_SIDE_ALLOC.json (Google Benchmark, the median row of
each case: its variants' times and their paired ratios as counters) for the image
sides 1024, 2048, 4096 and 8192 (2, 8, 32 and 128 MiB of unsigned 16-bit
pixels) and the allocator settings "kept" and "default".

raw+igor (scalar read only) is the raw read plus the calls into Igor that the
module's read makes by contract (its string parameters disposed of, the error
code reset, value, quality and time written), made directly: raw+igor/raw is
Igor's share, velmor/raw+igor the module's own.

raw+copy is the raw read followed by one block copy into memory that already
exists: velmor/raw+copy is what the module adds beyond that one copy, and
raw+copy/raw what the copy itself costs on this machine. Every figure of a
row comes from the same rounds of one case: the times are the variants'
medians, and every ratio is paired (the median of per-round ratios).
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
    # (alloc, case) -> the case's median row (its counters)
    ours = {}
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
                r["seconds"] = r["real_time"] * SCALE[r["time_unit"]]
                ours[(alloc, case)] = r
    return ours


def counter(ours, alloc, case, name, scale=1.0):
    r = ours.get((alloc, case))
    return r[name] * scale if r and name in r else None


def ms(t):
    return "%.3f" % (t * 1e3) if t else "-"


def table(header, rows):
    widths = [max(len(str(x)) for x in col) for col in zip(header, *rows)]
    for row in (header,) + tuple(rows):
        print("  ".join(str(x).rjust(w) if i else str(x).ljust(w)
                        for i, (x, w) in enumerate(zip(row, widths))))
    print()


def fixed(x):
    return "%.3f" % x if x else "-"


def main():
    ours = load(sys.argv[1])
    for alloc, title in ALLOCATORS:
        print("-- " + title)
        rows = []
        cases = [("read_image/%s" % mib, "read %s MiB" % mib) for _, mib in SIZES]
        cases.append(("read_scalar", "read scalar"))
        cases.append(("read_long64/8", "read 8 MiB int64"))
        cases.append(("read_encoded/8", "read 8 MiB encoded"))
        for case, label in cases:
            c = lambda name, scale=1.0: counter(ours, alloc, case, name, scale)
            rows.append((label, ms(c("velmor_ms", 1e-3)), ms(c("raw_ms", 1e-3)),
                         fixed(c("velmor/raw")), ms(c("raw_copy_ms", 1e-3)),
                         fixed(c("raw_copy/raw")), fixed(c("velmor/raw_copy")),
                         ms(c("pytango_ms", 1e-3)), fixed(c("velmor/pytango"))))
        table(("case", "velmor ms", "raw ms", "velmor/raw", "raw+copy ms", "raw+copy/raw",
               "velmor/raw+copy", "pytango ms", "velmor/pytango"), rows)
        c = lambda name, scale=1.0: counter(ours, alloc, "read_scalar", name, scale)
        table(("case", "velmor ms", "raw ms", "raw+igor ms", "raw+igor/raw", "velmor/raw+igor"),
              [("read scalar", ms(c("velmor_ms", 1e-3)), ms(c("raw_ms", 1e-3)),
                ms(c("raw_igor_ms", 1e-3)), fixed(c("raw_igor/raw")),
                fixed(c("velmor/raw_igor")))])
        rows = []
        for side, mib in SIZES:
            c = lambda name, scale=1.0: counter(ours, alloc, "write_image/%s" % mib, name, scale)
            rows.append(("write %s MiB" % mib, ms(c("velmor_ms", 1e-3)), ms(c("raw_ms", 1e-3)),
                         fixed(c("velmor/raw"))))
        table(("case", "velmor ms", "raw ms", "velmor/raw"), rows)
        c = lambda name, scale=1.0: counter(ours, alloc, "read_list", name, scale)
        table(("case", "1 request ms", "10 requests ms", "1/10 requests"),
              [("10 scalar attributes", ms(c("list_ms", 1e-3)), ms(c("each_ms", 1e-3)),
                fixed(c("list/each")))])
    return 0


if __name__ == "__main__":
    sys.exit(main())
