#!/usr/bin/python3
"""The group benchmark's devices: 16 TangoTest devices in the bed's database.

usage: group_bed.py start STATE_DIR     registers bench/group/01 .. bench/group/16,
                                        served four each by four TangoTest servers
                                        (TangoTest/grpbench1 .. 4) started here on
                                        free loopback ports; waits until every
                                        device answers; prints the device names,
                                        comma-separated
       group_bed.py stop STATE_DIR      stops the servers it started (by the pids
                                        recorded in STATE_DIR/group_bed.json) and
                                        removes them from the database

TANGO_HOST names the bed's database (scripts/testbed start). The devices get
TangoTest's Sleep_period of a day, so their values stay as they were made.
"""

import json
import os
import subprocess
import sys

from bench_bed import LOOPBACK, free_port, kill_all, wait_until_answering

TANGOTEST = "/usr/lib/tango/TangoTest"
SERVERS = 4
PER_SERVER = 4


def devices():
    return ["bench/group/%02d" % (i + 1) for i in range(SERVERS * PER_SERVER)]


def record_path(state):
    return os.path.join(state, "group_bed.json")


def start(state):
    import tango
    os.makedirs(state, exist_ok=True)
    db = tango.Database()
    names = devices()
    for k in range(SERVERS):
        server = "TangoTest/grpbench%d" % (k + 1)
        infos = []
        for name in names[k * PER_SERVER:(k + 1) * PER_SERVER]:
            info = tango.DbDevInfo()
            info.name, info._class, info.server = name, "TangoTest", server
            infos.append(info)
            db.put_device_property(name, {"Sleep_period": ["86400000"]})
        db.add_server(server, infos)
    pids = []
    try:
        for k in range(SERVERS):
            log = open(os.path.join(state, "grpbench%d.log" % (k + 1)), "ab")
            p = subprocess.Popen(
                [TANGOTEST, "grpbench%d" % (k + 1), "-ORBendPoint",
                 "giop:tcp:%s:%d" % (LOOPBACK, free_port())],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                start_new_session=True)
            pids.append(p.pid)
        with open(record_path(state), "w") as f:
            json.dump({"pids": pids}, f)
        wait_until_answering(names)
    except BaseException:
        stop(state)
        raise
    print(",".join(names))


def stop(state):
    try:
        with open(record_path(state)) as f:
            pids = json.load(f)["pids"]
    except (OSError, ValueError, KeyError):
        pids = []
    kill_all(pids)
    try:
        os.unlink(record_path(state))
    except OSError:
        pass
    try:
        import tango
        db = tango.Database()
        for k in range(SERVERS):
            try:
                db.delete_server("TangoTest/grpbench%d" % (k + 1))
            except tango.DevFailed:
                pass
    except Exception:  # noqa: BLE001  (the bed may be gone already)
        pass


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        print(__doc__, file=sys.stderr)
        return 2
    (start if sys.argv[1] == "start" else stop)(sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
