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

import tango

from timed_peer import serve


def main():
    proxies = {}

    def prepare(line):
        words = line.split()
        kind, device, attribute = words[:3]
        proxy = proxies.get(device)
        if proxy is None:
            proxy = proxies[device] = tango.DeviceProxy(device)
        if kind == "config":
            return lambda: proxy.get_attribute_config(attribute)
        if kind == "history":
            depth = int(words[3])
            return lambda: proxy.attribute_history(attribute, depth)
        raise ValueError("unknown request " + kind)

    return serve(prepare)


if __name__ == "__main__":
    sys.exit(main())
