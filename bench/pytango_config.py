#!/usr/bin/python3
"""The peer an Igor user would pick instead: PyTango asking for what TANGO
keeps beside the values.

usage: pytango_config.py

Serves requests for config_bench, which pairs them round by round with its
own: each line on standard input is "config DEVICE ATTRIBUTE" or "history
DEVICE ATTRIBUTE DEPTH"; the process makes the call once through PyTango
(DeviceProxy.get_attribute_config, DeviceProxy.attribute_history) and
answers a line with the seconds it took, or a line starting with "error"
when it failed. A device's proxy is made, and a first call of each request
made, before the timed one of its first request.
"""

import sys
import time

import tango


def main():
    proxies = {}
    seen = set()
    for line in sys.stdin:
        words = line.split()
        try:
            kind, device, attribute = words[:3]
            proxy = proxies.get(device)
            if proxy is None:
                proxy = proxies[device] = tango.DeviceProxy(device)
            if kind == "config":
                call = lambda: proxy.get_attribute_config(attribute)  # noqa: E731
            elif kind == "history":
                depth = int(words[3])
                call = lambda: proxy.attribute_history(attribute, depth)  # noqa: E731
            else:
                raise ValueError("unknown request " + kind)
            if line not in seen:
                call()
                seen.add(line)
            start = time.perf_counter()
            result = call()
            elapsed = time.perf_counter() - start
            del result
            answer = "%.9f" % elapsed
        except Exception as e:  # noqa: BLE001  (any failure is answered)
            answer = "error " + str(e).replace("\n", " ")[:200]
        sys.stdout.write(answer + "\n")
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
