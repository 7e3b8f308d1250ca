#!/usr/bin/python3
"""The peer of event_latency_bench: PyTango's own callback on the same events.

usage: pytango_events.py DEVICE ATTRIBUTE OUT

Subscribes to the change event of DEVICE/ATTRIBUTE with a PyTango callback,
then creates OUT.ready. For every event that carries a value the callback
notes the value, the value's own time stamp and the moment the callback ran
(both seconds since 1970). When standard input closes it unsubscribes and
writes OUT: one line per event, "value time_stamp callback_time".
"""

import os
import sys
import threading
import time

import tango


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    device, attribute, out = sys.argv[1:]
    seen = []
    lock = threading.Lock()

    def callback(event):
        now = time.time()
        if event.err or event.attr_value is None:
            return
        with lock:
            seen.append((event.attr_value.value, event.attr_value.time.totime(), now))

    proxy = tango.DeviceProxy(device)
    subscription = proxy.subscribe_event(attribute, tango.EventType.CHANGE_EVENT, callback)
    with open(out + ".ready", "w"):
        pass
    sys.stdin.read()
    proxy.unsubscribe_event(subscription)
    with lock, open(out + ".tmp", "w") as f:
        for value, stamp, called in seen:
            f.write("%r %.6f %.6f\n" % (value, stamp, called))
    os.replace(out + ".tmp", out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
