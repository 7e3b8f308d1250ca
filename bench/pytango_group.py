#!/usr/bin/python3
"""The peer an Igor user would pick for a group read: PyTango's Group.

usage: pytango_group.py DEVICES       DEVICES: device names, comma-separated

Serves group reads for group_read_bench, which pairs them round by round with
its own: each line on standard input names an attribute; the process reads it
once from every device with Group.read_attribute (one request to each device,
all answered before it returns, each value extracted) and answers a line with
the seconds that took, or a line starting with "error" when a device failed.
The group is made, and read once, before the first timed read.
"""

import sys

import tango

from timed_peer import serve


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    group = tango.Group("bench")
    group.add(sys.argv[1].split(","))

    def read(attribute):
        replies = group.read_attribute(attribute)
        for r in replies:
            r.get_data().value  # extracted, as the module writes each value
        return replies

    def failure(replies):
        return ",".join(r.dev_name() for r in replies if r.has_failed()) or None

    return serve(lambda line: lambda: read(line.strip()), failure)


if __name__ == "__main__":
    sys.exit(main())
