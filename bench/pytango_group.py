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
import time

import tango


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    group = tango.Group("bench")
    group.add(sys.argv[1].split(","))
    seen = set()
    for line in sys.stdin:
        attribute = line.strip()
        try:
            if attribute not in seen:
                group.read_attribute(attribute)
                seen.add(attribute)
            start = time.perf_counter()
            replies = group.read_attribute(attribute)
            values = [r.get_data().value for r in replies]
            elapsed = time.perf_counter() - start
            failed = [r.dev_name() for r in replies if r.has_failed()]
            answer = ("error " + ",".join(failed)) if failed else "%.9f" % elapsed
            del values
        except Exception as e:  # noqa: BLE001  (any failure is answered)
            answer = "error " + str(e).replace("\n", " ")[:200]
        sys.stdout.write(answer + "\n")
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
