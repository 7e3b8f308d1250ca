#!/usr/bin/python3
"""Igor files written by velmor-host, read back by python3-igor.

The values live here: this script writes them into an Igor-style script,
velmor-host makes the objects and saves them (Save/C for every wave, SaveData/R
and SaveExperiment for the tree), and python3-igor reads the files. Every
name, type code, shape, value (bit for bit), folder and variable must come out
as written.

python3-igor 0.3 knows no 64-bit integer waves; the unit tests of the writer
cover those through a load of the same files.

usage: igor_files_python_test.py VELMOR_HOST WORK_DIR
"""

import math
import os
import shutil
import subprocess
import sys

import numpy
import igor.binarywave
import igor.packed

NAME31 = "abcdefghijklmnopqrstuvwxyz_1234"
assert len(NAME31) == 31

INF = float("inf")
NAN = float("nan")

# Type code -> (Make flags, numpy dtype of one part, values to cycle through).
INT_EDGES = {
    0x08: ("/B", numpy.int8, [-128, 127, 0, -1, 5]),
    0x10: ("/W", numpy.int16, [-32768, 32767, 0, -1, 300]),
    0x20: ("/I", numpy.int32, [-2147483648, 2147483647, 0, -1, 70000]),
    0x48: ("/B/U", numpy.uint8, [0, 255, 1, 128]),
    0x50: ("/W/U", numpy.uint16, [0, 65535, 1, 32768]),
    0x60: ("/I/U", numpy.uint32, [0, 4294967295, 1, 2147483648]),
}
FLOATS = {
    0x02: ("/S", numpy.float32,
           [0.0, -1.5, 3.4028234663852886e38, 1.401298464324817e-45, NAN, INF, -INF, -0.0]),
    0x04: ("/D", numpy.float64,
           [0.1, -1e300, 5e-324, NAN, INF, -INF, -0.0, 1.7976931348623157e308]),
}
SHAPES = [(5,), (3, 2), (2, 3, 2), (2, 1, 3, 2)]


def literal(v):
    if isinstance(v, float):
        if math.isnan(v):
            return "NaN"
        if math.isinf(v):
            return "Inf" if v > 0 else "-Inf"
        return repr(v)
    return str(v)


def quote(s):
    out = '"'
    for ch in s:
        out += {'"': '\\"', "\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r"}.get(ch, ch)
    return out + '"'


class Expected:
    def __init__(self):
        self.lines = []
        self.waves = {}    # path "root:a:w" -> (type, shape, flat values column-major)
        self.tree = {}     # nested dicts: folder -> {name: ("wave"|"num"|"str", value)}

    def folder(self, path):
        node = self.tree
        for part in path.split(":")[1:]:
            node = node.setdefault(part, {})
        return node

    def make_wave(self, folder, name, type_code, flags, shape, values):
        self.lines.append("SetDataFolder " + folder)
        n = 1
        for d in shape:
            n *= d
        values = [values[i % len(values)] for i in range(n)] if values else []
        if type_code & 1:
            items = ["cmplx(%s, %s)" % (literal(re), literal(im)) for re, im in values]
        elif type_code == 0:
            items = [quote(v) for v in values]
        else:
            items = [literal(v) for v in values]
        dims = ",".join(str(d) for d in shape)
        value_part = " = {" + ", ".join(items) + "}" if items else ""
        self.lines.append("Make/O%s/N=(%s) %s%s" % (flags, dims, name, value_part))
        self.lines.append('Save/C/O %s as "waves/%s_%s.ibw"' % (name, folder.replace(":", "_"), name))
        self.waves[folder + ":" + name] = (type_code, shape, values)
        self.folder(folder)[name] = ("wave", None)

    def variable(self, folder, name, value):
        self.lines.append("SetDataFolder " + folder)
        if isinstance(value, complex):
            self.lines.append("Variable/C %s = cmplx(%s, %s)" % (
                name, literal(value.real), literal(value.imag)))
            self.folder(folder)[name] = ("num", value)
        elif isinstance(value, str):
            self.lines.append("String %s = %s" % (name, quote(value)))
            self.folder(folder)[name] = ("str", value)
        else:
            self.lines.append("Variable %s = %s" % (name, literal(value)))
            self.folder(folder)[name] = ("num", value)

    def new_folder(self, path):
        self.lines.append("NewDataFolder/O " + path)
        self.folder(path)


def build():
    e = Expected()
    e.new_folder("root:types")
    for table in (INT_EDGES, FLOATS):
        for code, (flags, _, values) in sorted(table.items()):
            for rank, shape in enumerate(SHAPES, 1):
                e.make_wave("root:types", "t%d_r%d" % (code, rank), code, flags, shape, values)
                pairs = [(values[i % len(values)], values[(i + 1) % len(values)])
                         for i in range(len(values))]
                e.make_wave("root:types", "c%d_r%d" % (code, rank), code | 1, flags + "/C", shape,
                            pairs)
    e.new_folder("root:texts")
    words = ["", "plain", "Gr\u00fc\u00dfe \u2713", 'q"b\\s', "tab\tnl\n", ""]
    e.make_wave("root:texts", "words", 0, "/T", (6,), words)
    e.make_wave("root:texts", "grid", 0, "/T", (2, 2, 2), ["a", "", "\u03bb", "d", "", "f"])
    e.make_wave("root:texts", "tzero", 0, "/T", (0,), [])
    e.make_wave("root:texts", "zero", 0x04, "/D", (0,), [])
    e.make_wave("root:texts", NAME31, 0x10, "/W", (2,), [-5, 5])
    e.new_folder("root:a")
    e.new_folder("root:a:b")
    e.new_folder("root:a:b:" + NAME31)
    e.variable("root", "n", 1.5)
    e.variable("root", NAME31, -2.0)
    e.variable("root:a", "nan", NAN)
    e.variable("root:a", "ninf", -INF)
    e.variable("root:a", "z", complex(1e300, -0.5))
    e.variable("root:a", "s", "semi;colon \u20ac")
    e.variable("root:a:b", "empty", "")
    e.variable("root:a:b:" + NAME31, NAME31, "deep \u00e9")
    e.variable("root:a:b:" + NAME31, "k", 7.0)
    e.make_wave("root:a:b", "w", 0x20, "/I", (2, 2), [1, -2, 3, -4])
    e.lines.append("SetDataFolder root")
    e.lines.append('SaveData/O/R "all.pxp"')
    e.lines.append('SaveExperiment as "experiment.pxp"')
    return e


def same_bits(got, want, dtype):
    return numpy.asarray(got).tobytes() == numpy.asarray(want, dtype=dtype).tobytes()


def check_wave(failures, where, wave, path, expected):
    type_code, shape, values = expected
    header = wave["wave_header"]
    name = path.rsplit(":", 1)[1].encode()
    if header["bname"] != name:
        failures.append("%s: name %r, expected %r" % (where, header["bname"], name))
    if header["type"] != type_code:
        failures.append("%s: type %d, expected %d" % (where, header["type"], type_code))
    data = wave["wData"]
    got_shape = tuple(data.shape)
    if got_shape != shape:
        failures.append("%s: shape %s, expected %s" % (where, got_shape, shape))
        return
    if type_code == 0:
        # python3-igor puts the points of a text wave into its shape in C
        # order, so that order gives them back as the file holds them.
        got = [bytes(v) for v in data.flatten(order="C")]
        want = [v.encode() for v in values]
        if got != want:
            failures.append("%s: texts %r, expected %r" % (where, got, want))
        return
    table = INT_EDGES if (type_code & ~1) in INT_EDGES else FLOATS
    part = table[type_code & ~1][1]
    flat = data.flatten(order="F")
    if type_code & 1:
        if data.dtype.names:  # complex integers: a structured type
            got = numpy.stack([flat["real"], flat["imag"]], axis=-1)
        else:
            got = numpy.stack([flat.real, flat.imag], axis=-1)
        want = [[re, im] for re, im in values]
    else:
        got, want = flat, values
    if not same_bits(numpy.asarray(got, dtype=part), want, part):
        failures.append("%s: values %s, expected %s" % (where, list(got), want))


def check_value(failures, where, got, kind, want):
    if kind == "str":
        if got != want.encode():
            failures.append("%s: %r, expected %r" % (where, got, want))
        return
    pairs = [(complex(got).real, complex(want).real), (complex(got).imag, complex(want).imag)]
    if not isinstance(want, complex) and isinstance(got, complex):
        failures.append("%s: complex %r, expected real %r" % (where, got, want))
    for g, w in pairs:
        if numpy.float64(g).tobytes() != numpy.float64(w).tobytes():
            failures.append("%s: %r, expected %r" % (where, got, want))


def check_tree(failures, where, got, want, prefix, waves):
    got_names = sorted(k.decode() for k in got)
    if got_names != sorted(want):
        failures.append("%s %s: names %s, expected %s" % (where, prefix, got_names, sorted(want)))
        return
    for name, value in want.items():
        g = got[name.encode()]
        path = prefix + ":" + name
        if isinstance(value, dict):
            check_tree(failures, where, g, value, path, waves)
        elif value[0] == "wave":
            check_wave(failures, "%s %s" % (where, path), g.wave["wave"], path, waves[path])
        else:
            check_value(failures, "%s %s" % (where, path), g, value[0], value[1])


def main():
    host, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "waves"))
    e = build()
    script = os.path.join(work, "make.ipf")
    with open(script, "w", encoding="utf-8") as f:
        f.write("\n".join(e.lines) + "\n")
    run = subprocess.run([host, script], cwd=work, capture_output=True, text=True)
    if run.returncode != 0:
        print("velmor-host exited with %d:\n%s%s" % (run.returncode, run.stdout, run.stderr))
        return 1
    failures = []
    for path, expected in sorted(e.waves.items()):
        folder, name = path.rsplit(":", 1)
        file = os.path.join(work, "waves", "%s_%s.ibw" % (folder.replace(":", "_"), name))
        check_wave(failures, os.path.basename(file), igor.binarywave.load(file)["wave"], path,
                   expected)
    for pxp in ("all.pxp", "experiment.pxp"):
        _, fs = igor.packed.load(os.path.join(work, pxp))
        check_tree(failures, pxp, fs["root"], e.tree, "root", e.waves)
    for f in failures:
        print("FAIL", f)
    print("%d waves, their wave files and 2 packed files compared: %d differences" % (
        len(e.waves), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
