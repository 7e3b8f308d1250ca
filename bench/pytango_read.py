#!/usr/bin/python3
"""The peer an Igor user would pick instead: PyTango reading into numpy.

usage: pytango_read.py DEVICE

Serves reads for data_transfer_bench, which pairs them round by round with
its own: each line on standard input names an attribute; the process reads
it once with DeviceProxy.read_attribute (the default extraction, which wraps
the received buffer in a numpy array without a copy) and answers a line with
the seconds that read took, or a line starting with "error" when it failed.
The first read of each attribute (connection, first buffers) is made before
the timed one of its first request. Like velmor-host, the process first makes
the C allocator keep large blocks, unless VELMOR_HOST_NO_MALLOPT=1.
"""

import ctypes
import os
import sys

from timed_peer import serve

M_TRIM_THRESHOLD = -1
M_MMAP_THRESHOLD = -3

if os.environ.get("VELMOR_HOST_NO_MALLOPT") != "1":
    libc = ctypes.CDLL("libc.so.6")
    libc.mallopt(M_MMAP_THRESHOLD, 1 << 30)
    libc.mallopt(M_TRIM_THRESHOLD, 1 << 30)

import tango  # noqa: E402  (after the allocator is set)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    proxy = tango.DeviceProxy(sys.argv[1])
    return serve(lambda line: lambda: proxy.read_attribute(line.strip()))


if __name__ == "__main__":
    sys.exit(main())
