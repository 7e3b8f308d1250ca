"""numpy's sum over the same images and regions as image_projection_bench.

Prints one JSON object: case name (as image_projection_bench names it,
TYPE/REGION/MODE) -> median time of one sum in seconds. Run by scripts/bench
with Debian's /usr/bin/python3.

The image is a 4096 x 4096 array in column-major (Fortran) order, p the first
axis and q the second, pixel i (column-major) holding (i * 2654435761) mod 251.
mode0 sums along q (axis 1), mode1 along p (axis 0); numpy's own `sum` with its
default accumulator type, on a view of the region (no copy).
"""

import json
import sys
import time

import numpy as np

SIDE = 4096
TYPES = (("f64", np.float64), ("i32", np.int32), ("u16", np.uint16), ("u8", np.uint8))
REGIONS = (("whole", slice(0, SIDE), slice(0, SIDE)),
           ("1000", slice(1000, 2000), slice(1000, 2000)))
MODES = (("mode0", 1), ("mode1", 0))


def image(dtype):
    i = np.arange(SIDE * SIDE, dtype=np.uint64)
    pixels = (i * np.uint64(2654435761)) % np.uint64(251)
    return pixels.astype(dtype).reshape((SIDE, SIDE), order="F")


def median_time(fn, min_seconds, repetitions):
    """Median over repetitions of the mean time of fn, each repetition
    running fn for at least min_seconds."""
    fn()
    times = []
    for _ in range(repetitions):
        n, start = 0, time.perf_counter()
        while True:
            fn()
            n += 1
            elapsed = time.perf_counter() - start
            if elapsed >= min_seconds:
                break
        times.append(elapsed / n)
    times.sort()
    return times[len(times) // 2]


def main():
    min_seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 0.2
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    results = {}
    for type_name, dtype in TYPES:
        a = image(dtype)
        for region_name, ps, qs in REGIONS:
            region = a[ps, qs]
            for mode_name, axis in MODES:
                case = "%s/%s/%s" % (type_name, region_name, mode_name)
                results[case] = median_time(lambda: region.sum(axis=axis), min_seconds,
                                            repetitions)
        del a
    json.dump(results, sys.stdout, indent=1, sort_keys=True)
    print()


if __name__ == "__main__":
    main()
