#!/usr/bin/python3
"""VelmorScale: the device server of the scale bench.

    /usr/bin/python3 bench/scale_server.py INSTANCE -ORBendPoint giop:tcp:127.0.0.1:PORT

Every device has ten scalar double attributes v0 .. v9. Each read of one
gives a new value (the attribute's own count of reads and pushes), stamped
with the time of the read. StartEvents(period_ms) makes the device push a
change event of every attribute, with a new value, every period_ms (a thread
of the device's own; the change events are declared pushed by the code, no
polling); StopEvents ends it. bench/scale_servers.py registers and runs them.
"""

import sys
import threading
import time

import tango
from tango.server import Device, command, run

ATTRIBUTES = ["v%d" % i for i in range(10)]


class VelmorScale(Device):
    def init_device(self):
        super().init_device()
        self._count = {name: 0 for name in ATTRIBUTES}
        self._stop = None
        self.set_state(tango.DevState.ON)

    def initialize_dynamic_attributes(self):
        for name in ATTRIBUTES:
            self.add_attribute(tango.Attr(name, tango.DevDouble, tango.AttrWriteType.READ),
                               r_meth=self.read_value)
            self.set_change_event(name, True, False)

    def _next(self, name):
        self._count[name] += 1
        return float(self._count[name])

    def read_value(self, attr):
        attr.set_value(self._next(attr.get_name()))

    @command(dtype_in=int)
    def StartEvents(self, period_ms):
        self.StopEvents()
        stop = threading.Event()
        self._stop = stop
        period = max(1, period_ms) / 1000.0

        def push():
            # At a steady pace: each round is due one period after the one
            # before, however long the pushes took.
            due = time.monotonic() + period
            while not stop.wait(max(0.0, due - time.monotonic())):
                for name in ATTRIBUTES:
                    self.push_change_event(name, self._next(name))
                due = max(due + period, time.monotonic() - period)

        threading.Thread(target=push, daemon=True).start()

    @command
    def StopEvents(self):
        if self._stop is not None:
            self._stop.set()
            self._stop = None


if __name__ == "__main__":
    run((VelmorScale,), args=["VelmorScale"] + sys.argv[1:])
