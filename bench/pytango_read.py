#!/usr/bin/python3
"""The peer an Igor user would pick instead: PyTango reading into numpy.

usage: pytango_read.py DEVICE ATTRIBUTE [ATTRIBUTE...]

Times DeviceProxy.read_attribute of each attribute (the default extraction,
which wraps the received buffer in a numpy array without a copy) and prints
a JSON object {attribute: median seconds}. Like velmor-host, the process
first makes the C allocator keep large blocks, unless VELMOR_HOST_NO_MALLOPT=1.
Repetitions: VELMOR_PEER_REPETITIONS (default 7), each at least 0.3 s of reads.
"""

import ctypes
import json
import os
import statistics
import sys
import time

M_TRIM_THRESHOLD = -1
M_MMAP_THRESHOLD = -3

if os.environ.get("VELMOR_HOST_NO_MALLOPT") != "1":
    libc = ctypes.CDLL("libc.so.6")
    libc.mallopt(M_MMAP_THRESHOLD, 1 << 30)
    libc.mallopt(M_TRIM_THRESHOLD, 1 << 30)

import tango  # noqa: E402  (after the allocator is set)


def median_read_time(proxy, attribute, repetitions, min_time=0.3):
    proxy.read_attribute(attribute)  # warm-up: connection, first buffers
    medians = []
    for _ in range(repetitions):
        n, start = 0, time.perf_counter()
        while True:
            value = proxy.read_attribute(attribute)
            n += 1
            elapsed = time.perf_counter() - start
            if elapsed >= min_time:
                break
        del value
        medians.append(elapsed / n)
    return statistics.median(medians)


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    proxy = tango.DeviceProxy(sys.argv[1])
    repetitions = int(os.environ.get("VELMOR_PEER_REPETITIONS", "7"))
    out = {a: median_read_time(proxy, a, repetitions) for a in sys.argv[2:]}
    json.dump(out, sys.stdout)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
