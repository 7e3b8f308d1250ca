#!/usr/bin/python3
"""The scale bench's devices in the test bed's database, and their servers.

usage: scale_servers.py start STATE_DIR DEVICES SERVERS
       scale_servers.py stop STATE_DIR

start registers DEVICES devices scale/dev/001 .. of class VelmorScale, spread
over SERVERS server processes (VelmorScale/s1 ..), in the database of
TANGO_HOST, starts the processes on free loopback ports, waits until every
device answers a ping, writes the device names (one a line) to
STATE_DIR/devices and the processes' ids to STATE_DIR/pids. stop kills the
processes recorded in STATE_DIR/pids (and only them); safe to run twice.
"""

import os
import subprocess
import sys

import tango

from bench_bed import LOOPBACK, free_port, kill_all, wait_until_answering

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"


def start(state, devices, servers):
    os.makedirs(state, exist_ok=True)
    db = tango.Database()
    names = ["scale/dev/%03d" % (i + 1) for i in range(devices)]
    groups = [names[i::servers] for i in range(servers)]
    pids = []
    try:
        for n, group in enumerate(groups, 1):
            server = "VelmorScale/s%d" % n
            infos = []
            for name in group:
                info = tango.DbDevInfo()
                info.name, info._class, info.server = name, "VelmorScale", server
                infos.append(info)
            db.add_server(server, infos)
        for n in range(1, servers + 1):
            log = open(os.path.join(state, "s%d.log" % n), "w")
            p = subprocess.Popen([PYTHON, os.path.join(HERE, "scale_server.py"), "s%d" % n,
                                  "-ORBendPoint", "giop:tcp:%s:%d" % (LOOPBACK, free_port())],
                                 stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
            pids.append(p.pid)
            with open(os.path.join(state, "pids"), "w") as f:
                f.write("".join("%d\n" % pid for pid in pids))
        wait_until_answering(names)
    except BaseException:
        stop(state)
        raise
    with open(os.path.join(state, "devices"), "w") as f:
        f.write("".join(name + "\n" for name in names))


def stop(state):
    path = os.path.join(state, "pids")
    if not os.path.exists(path):
        return
    with open(path) as f:
        pids = [int(line) for line in f if line.strip()]
    kill_all(pids)
    os.remove(path)


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "start":
        start(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif len(sys.argv) == 3 and sys.argv[1] == "stop":
        stop(sys.argv[2])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
