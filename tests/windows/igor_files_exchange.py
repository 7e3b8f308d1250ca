#!/usr/bin/python3
"""Igor files between the Windows build and the Linux one.

Each side's igor_files_exchange makes the same tree and saves it (a packed
experiment and a binary wave file per wave); then every file is loaded by
both sides, by the Linux velmor-host (which loads it and saves it again, the
copy loaded once more) and by python3-igor, and every one of them must hold
what was made, bit for bit.

usage: igor_files_exchange.py LINUX_EXCHANGE WINDOWS_EXCHANGE_EXE VELMOR_HOST WORK_DIR
(the Windows program runs under Wine)
"""

import glob
import json
import os
import shutil
import struct
import subprocess
import sys

import igor.binarywave
import igor.packed

TEXT = 0
INT64_TYPES = (0x80, 0x80 | 0x40)  # python3-igor 0.3 knows no 64-bit integer waves


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        raise SystemExit("%s exited with %d:\n%s%s" % (" ".join(cmd), r.returncode, r.stdout,
                                                     r.stderr))
    return r.stdout


def only_wave(tree, name):
    """The dump of a binary wave file of the wave `name` of the tree."""
    for path, item in tree.items():
        if item["kind"] == "wave" and path.rsplit(":", 1)[1] == name:
            return {"root:" + name: item}
    raise KeyError(name)


def python_view(file):
    """What python3-igor reads in a file, in the dump's form (waves and
    variables; a binary wave file as one wave in root)."""
    def wave_item(wave):
        header, data = wave["wave_header"], wave["wData"]
        item = {"kind": "wave", "type": header["type"], "dims": list(data.shape),
                "name": header["bname"].decode()}
        if header["type"] == TEXT:
            # python3-igor puts the points of a text wave into its shape in C
            # order, so that order gives them back as the file holds them.
            item["data"] = [bytes(v).hex() for v in data.flatten(order="C")]
        else:
            item["data"] = data.flatten(order="F").tobytes().hex()
        return item

    if file.endswith(".ibw"):
        w = wave_item(igor.binarywave.load(file)["wave"])
        return {"root:" + w.pop("name"): w}
    out = {}

    def walk(folder, prefix):
        for key, value in folder.items():
            path = prefix + ":" + key.decode()
            if isinstance(value, dict):
                out[path] = {"kind": "folder"}
                walk(value, path)
            elif hasattr(value, "wave"):
                w = wave_item(value.wave["wave"])
                w.pop("name")
                out[path] = w
            elif isinstance(value, bytes):
                out[path] = {"kind": "str", "value": value.hex()}
            else:
                c = complex(value)
                out[path] = {"kind": "num", "complex": isinstance(value, complex),
                             "re": struct.pack("<d", c.real).hex(),
                             "im": struct.pack("<d", c.imag).hex()}
    _, fs = igor.packed.load(file)
    walk(fs["root"], "root")
    return out


def for_python(tree):
    """The dump as python3-igor 0.3 sees it: no notes, no 64-bit integer
    waves, no string variable beyond 32767 bytes (it reads only version-1
    variables records), and text points without their zero bytes (its numpy
    byte strings drop them)."""
    out = {}
    for path, item in tree.items():
        if item["kind"] == "wave":
            if item["type"] in INT64_TYPES:
                continue
            item = {k: v for k, v in item.items() if k != "note"}
            if not item["dims"]:
                item["dims"] = [0]
            if item["type"] == TEXT:
                item["data"] = [bytes.fromhex(t).replace(b"\0", b"").hex() for t in item["data"]]
        if item["kind"] == "str" and len(item["value"]) > 2 * 32767:
            continue
        out[path] = item
    return out


def main():
    linux, windows, host, work = sys.argv[1:5]
    work = os.path.abspath(work)
    shutil.rmtree(work, ignore_errors=True)
    sides = {"linux": [linux], "windows": ["wine", windows]}
    made = {}
    for side, cmd in sides.items():
        os.makedirs(os.path.join(work, side))
        made[side] = json.loads(run(cmd + ["make", os.path.join(work, side)]))
    failures = []
    if made["linux"] != made["windows"]:
        failures.append("the two sides made different trees")
    tree = made["linux"]
    checked = 0
    for writer in sides:
        files = sorted(glob.glob(os.path.join(work, writer, "*.ibw"))) + [
            os.path.join(work, writer, "tree.pxp")]
        # Each side reads all of them in one run.
        readings = {reader: json.loads(run(cmd + ["dump"] + files)) for reader, cmd in sides.items()}
        for file in files:
            base = os.path.basename(file)
            want = tree if base == "tree.pxp" else only_wave(tree, base[:-4].rsplit("_", 1)[-1])
            for reader in sides:
                checked += 1
                got = readings[reader].get(base)
                if got != want:
                    failures.append("%s's %s read on %s: %s, expected %s" % (
                        writer, base, reader, got, want))
            # velmor-host loads it (64-bit integers need Igor 7) and saves it again.
            copy = os.path.join(work, "%s_%s_resaved.pxp" % (writer, base))
            load = ("LoadData/R" if base.endswith(".pxp") else "LoadWave") + ' "%s"' % file
            run([host, "--igor-version", "800", "-"],
                input='%s\nSaveExperiment as "%s"\n' % (load, copy))
            checked += 1
            got = json.loads(run([linux, "dump", copy]))[os.path.basename(copy)]
            if got != want:
                failures.append("%s's %s through velmor-host: %s, expected %s" % (
                    writer, base, got, want))
            # python3-igor: the files without 64-bit integer waves.
            if base == "tree.pxp" or want[next(iter(want))]["type"] in INT64_TYPES:
                continue
            checked += 1
            got, expect = python_view(file), for_python(want)
            if got != expect:
                failures.append("%s's %s read by python3-igor: %s, expected %s" % (
                    writer, base, got, expect))
        checked += 1
        py = os.path.join(work, writer, "python.pxp")
        got = python_view(py)
        expect = for_python(tree)
        if got != expect:
            failures.append("%s's python.pxp read by python3-igor: %s, expected %s" % (
                writer, got, expect))
    for f in failures:
        print("FAIL", f)
    print("igor files exchange: %d readings of files written on Linux and on Windows (%s),"
          " %d differences" % (checked, os.path.basename(os.path.dirname(os.path.dirname(os.path.dirname(
              os.path.abspath(windows))))), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
