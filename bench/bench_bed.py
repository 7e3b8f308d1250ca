"""What the benchmarks' own server processes share: a free loopback port for
each, the wait until every device they serve answers, and their end by the
process ids recorded when they were started."""

import os
import signal
import socket
import time

LOOPBACK = "127.0.0.1"


def free_port():
    with socket.socket() as s:
        s.bind((LOOPBACK, 0))
        return s.getsockname()[1]


def wait_until_answering(names, seconds=60):
    """Pings each device until it answers; raises once seconds have passed."""
    import tango
    deadline = time.monotonic() + seconds
    for name in names:
        while True:
            try:
                tango.DeviceProxy(name).ping()
                break
            except tango.DevFailed:
                if time.monotonic() > deadline:
                    raise RuntimeError("device %s does not answer" % name)
                time.sleep(0.2)


def kill_all(pids):
    """Kills the processes (a TangoTest asked to stop would first sleep out
    its generator's period) and reaps those that are this process's children."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    for pid in pids:
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass
