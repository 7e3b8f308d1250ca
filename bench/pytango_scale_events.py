#!/usr/bin/python3
"""The peer of scale_bench's events: PyTango's own callbacks on the same events.

usage: pytango_scale_events.py DEVICES_FILE OUT

Subscribes to the change events of v0 .. v9 of every device named in
DEVICES_FILE (one a line), then creates OUT.ready. Standard input then says
"start" and "stop": between them the callbacks count the events that carry a
value and note their latency (callback time minus the value's own time
stamp). At "stop" (or the end of input) it unsubscribes and writes OUT, one
line: "count window_seconds median_ms p99_ms".
"""

import os
import sys
import threading
import time

import tango


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    devices_file, out = sys.argv[1:]
    with open(devices_file) as f:
        devices = [line.strip() for line in f if line.strip()]
    lock = threading.Lock()
    state = {"counting": False, "latencies": []}

    def callback(event):
        now = time.time()
        if event.err or event.attr_value is None:
            return
        if state["counting"]:
            latency = (now - event.attr_value.time.totime()) * 1000.0
            with lock:
                state["latencies"].append(latency)

    subscriptions = []
    for name in devices:
        proxy = tango.DeviceProxy(name)
        for i in range(10):
            subscriptions.append((proxy, proxy.subscribe_event(
                "v%d" % i, tango.EventType.CHANGE_EVENT, callback)))
    with open(out + ".ready", "w"):
        pass
    started = time.time()
    for line in sys.stdin:
        if line.strip() == "start":
            with lock:
                state["latencies"] = []
            started = time.time()
            state["counting"] = True
        elif line.strip() == "stop":
            break
    state["counting"] = False
    window = time.time() - started
    with lock:
        latencies = sorted(state["latencies"])
    for proxy, subscription in subscriptions:
        try:
            proxy.unsubscribe_event(subscription)
        except tango.DevFailed:
            pass
    n = len(latencies)
    median = latencies[n // 2] if n else float("nan")
    p99 = latencies[min(n - 1, n * 99 // 100)] if n else float("nan")
    with open(out + ".tmp", "w") as f:
        f.write("%d %.3f %.3f %.3f\n" % (n, window, median, p99))
    os.replace(out + ".tmp", out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
