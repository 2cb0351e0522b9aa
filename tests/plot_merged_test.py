#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Tests of tools/plot_merged.py: its reading of the merged table's fixed
columns, the panels, curves and differences it draws, and the pictures it
writes, on examples/merged.dat and on a small table with asterisk fields.
The tool's functions run in this process; its command line is run once to
write a picture and once to refuse a table.

Run by CTest with a headless backend. Without python3-matplotlib it says
so and CTest counts it as skipped; script/bootstrap test installs it.
"""

import contextlib
import importlib.util
import io
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib
from pathlib import Path

# Loading the tool would otherwise leave tools/__pycache__/ in the clone.
sys.dont_write_bytecode = True

TOP = Path(__file__).resolve().parent.parent
TOOL = TOP / "tools" / "plot_merged.py"
SAMPLE = TOP / "examples" / "merged.dat"

try:
    import numpy as np
    import matplotlib  # noqa: F401
except ImportError:
    print("missing: python3-matplotlib is not installed (script/bootstrap test installs it)")
    sys.exit(0)

tool_module = importlib.util.spec_from_file_location("plot_merged", TOOL)
plot_merged = importlib.util.module_from_spec(tool_module)
tool_module.loader.exec_module(plot_merged)

HEADER = (" ROSSELAND MASS ABSORPTION COEFFICIENTS\n"
          " logT logP  0km/s  1km/s  2km/s  4km/s  8km/s  log Ne   log Na  log rho IPloCM-1\n")
# Fields abut, so a misplaced column boundary would take digits from the
# asterisks' neighbours or turn them into something else. The last two
# records share log P 0.00, so that a gap shows within one curve.
ASTERISK_RECORDS = [
    " 3.30-4.00 -3.305******* -3.251 -3.224 -3.192  0.00000  0.00000  0.00000   1.000",
    " 5.30 8.00*******-99.999 99.999-10.000  2.128*********  0.00000  0.00000********",
    " 4.05 0.00  0.100  0.110  0.120  0.130  0.140  0.00000  0.00000  0.00000   1.000",
    " 4.00 0.00  0.000 -0.000-99.999******* -0.001  0.00000  0.00000  0.00000   1.000",
]
VELOCITY_LABELS = ["0 km/s", "1 km/s", "2 km/s", "4 km/s", "8 km/s"]


def run_tool(*args):
    return subprocess.run([sys.executable, "-B", str(TOOL), *map(str, args)],
                          capture_output=True, text=True, timeout=120)


def run_main(*args):
    """The tool's main in this process: its status and standard error."""
    err = io.StringIO()
    with contextlib.redirect_stderr(err):
        try:
            status = plot_merged.main([str(a) for a in args])
        except SystemExit as e:
            status = e.code
    return status, err.getvalue()


def panels(figure):
    """(curves, differences) axes of each log P, in the order drawn."""
    titled = [ax for ax in figure.axes if ax.get_title()]
    untitled = [ax for ax in figure.axes if not ax.get_title() and ax.axison]
    return list(zip(titled, untitled))


class Scratch(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.dir = Path(self.scratch.name)
        self.asterisks = self.dir / "asterisks.dat"
        self.asterisks.write_text(HEADER + "\n".join(ASTERISK_RECORDS) + "\n")

    def tearDown(self):
        self.scratch.cleanup()


class Reading(Scratch):
    def assert_records(self, table, expected):
        """expected: (record index, values), None where the field is missing."""
        for index, values in expected:
            with self.subTest(record=index):
                self.assertEqual(list(table.mask[index]), [v is None for v in values])
                self.assertEqual([None if m else v for v, m in zip(table.data[index], table.mask[index])],
                                 values)

    def test_sample_records(self):
        table = plot_merged.read_merged(SAMPLE)
        self.assertEqual(table.shape, (57 * 42, 11))
        self.assertFalse(table.mask.any())
        self.assert_records(table, [
            (0, [3.30, -4.00, -3.305, -3.271, -3.251, -3.224, -3.192, 0, 0, 0, 1.0]),
            # log P 1.25, the first step off the half-unit spacing.
            (11, [3.30, 1.25, -2.263, -2.188, -2.143, -2.085, -2.017, 0, 0, 0, 1.0]),
            # log T 4.00 at log P 0.00, in the step's steep part.
            (30 * 42 + 8, [4.00, 0.00, 1.033, 1.077, 1.103, 1.135, 1.172, 0, 0, 0, 1.0]),
            (57 * 42 - 1, [5.30, 8.00, 1.998, 2.030, 2.049, 2.073, 2.100, 0, 0, 0, 1.0]),
        ])

    def test_asterisk_fields_are_missing_and_neighbours_intact(self):
        table = plot_merged.read_merged(self.asterisks)
        self.assertEqual(table.shape, (4, 11))
        self.assert_records(table, [
            (0, [3.30, -4.00, -3.305, None, -3.251, -3.224, -3.192, 0, 0, 0, 1.0]),
            (1, [5.30, 8.00, None, -99.999, 99.999, -10.000, 2.128, None, 0, 0, None]),
            (3, [4.00, 0.00, 0.000, -0.000, -99.999, None, -0.001, 0, 0, 0, 1.0]),
        ])


class Drawing(Scratch):
    def test_each_log_p_has_its_curves_and_their_differences_from_0_kms(self):
        table = plot_merged.read_merged(SAMPLE)
        log_ps = [-4.0, 1.25, 8.0]
        pairs = panels(plot_merged.draw(table, log_ps, "sample"))
        self.assertEqual(len(pairs), len(log_ps))
        for (curves, differences), log_p in zip(pairs, log_ps):
            with self.subTest(log_p=log_p):
                self.assertIn(f"P = {log_p:.2f}", curves.get_title())
                rows = table[table[:, 1] == log_p]
                self.assertEqual(len(rows), 57)
                lines = curves.get_lines()
                self.assertEqual([line.get_label() for line in lines], VELOCITY_LABELS)
                for k, line in enumerate(lines):
                    np.testing.assert_array_equal(line.get_xdata(), rows[:, 0])
                    np.testing.assert_array_equal(line.get_ydata(), rows[:, 2 + k])
                # The zero line first, then one difference per other velocity.
                lines = differences.get_lines()
                self.assertEqual([line.get_label() for line in lines[1:]], VELOCITY_LABELS[1:])
                np.testing.assert_array_equal(lines[0].get_ydata(), [0, 0])
                for k, line in enumerate(lines[1:], start=1):
                    np.testing.assert_array_equal(line.get_xdata(), rows[:, 0])
                    np.testing.assert_allclose(line.get_ydata(), rows[:, 2 + k] - rows[:, 2], atol=1e-12)
                    self.assertEqual(line.get_color(), curves.get_lines()[k].get_color())

    def test_one_legend_and_the_units_of_every_logarithm(self):
        figure = plot_merged.draw(plot_merged.read_merged(SAMPLE), [-4.0, 0.0, 4.0], "sample")
        legends = [ax.get_legend() for ax in figure.axes if ax.get_legend()] + figure.legends
        self.assertEqual(len(legends), 1)
        self.assertEqual([t.get_text() for t in legends[0].get_texts()], VELOCITY_LABELS)
        pairs = panels(figure)
        for curves, differences in pairs:
            self.assertIn("(P in dyn cm\u207b\u00b2)", curves.get_title())
            self.assertIn("(T in K)", differences.get_xlabel())
        self.assertIn("(\u03ba in cm\u00b2 g\u207b\u00b9)", pairs[0][0].get_ylabel())
        self.assertIn("log \u03ba(v) \u2212 log \u03ba(0 km/s)", pairs[0][1].get_ylabel())

    def test_a_missing_coefficient_leaves_a_gap_in_its_curve_and_difference(self):
        # At log P 0.00 and log T 4.00, 4 km/s is asterisks; at 5.30, 8.00
        # it is 0 km/s, on which every difference depends.
        table = plot_merged.read_merged(self.asterisks)
        (at_0, differences_at_0), (at_8, differences_at_8) = panels(plot_merged.draw(table, [0.0, 8.0], "gaps"))
        four = VELOCITY_LABELS.index("4 km/s")
        self.assertEqual(list(np.ma.getmaskarray(at_0.get_lines()[four].get_ydata())), [True, False])
        self.assertEqual(list(np.ma.getmaskarray(differences_at_0.get_lines()[four].get_ydata())), [True, False])
        for line in differences_at_8.get_lines()[1:]:
            self.assertTrue(np.ma.getmaskarray(line.get_ydata()).all())


def png_chunks(data):
    """The chunks of a PNG file as (type, payload), each checked against its CRC."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    chunks, at = [], 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        payload = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        assert zlib.crc32(kind + payload) == crc, f"bad CRC in {kind!r}"
        chunks.append((kind, payload))
        at += 12 + length
    return chunks


class Pictures(Scratch):
    def test_command_line_writes_a_whole_png(self):
        out = self.dir / "merged.png"
        result = run_tool(SAMPLE, out)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        chunks = png_chunks(out.read_bytes())
        self.assertEqual(chunks[0][0], b"IHDR")
        self.assertEqual(chunks[-1], (b"IEND", b""))
        width, height, depth, colour = struct.unpack(">IIBB", chunks[0][1][:10])
        self.assertEqual((depth, colour), (8, 6))  # 8-bit RGBA
        self.assertGreater(min(width, height), 300)
        pixels = zlib.decompress(b"".join(p for k, p in chunks if k == b"IDAT"))
        self.assertEqual(len(pixels), height * (1 + 4 * width))
        # The README's picture is this one: a layout changed since would
        # show in its size.
        shown = png_chunks((TOP / "examples" / "merged.png").read_bytes())[0][1]
        self.assertEqual(shown[:8], chunks[0][1][:8], "examples/merged.png is not the tool's picture of the sample")

    def test_the_same_table_gives_the_same_file(self):
        for name in ["a.png", "a.svg"]:
            with self.subTest(name):
                first, second = self.dir / "first" / name, self.dir / "second" / name
                for out in (first, second):
                    out.parent.mkdir(exist_ok=True)
                    self.assertEqual(run_main(SAMPLE, out, "--log-p", "-2", "3.2"), (0, ""))
                self.assertEqual(first.read_bytes(), second.read_bytes())
        root = ET.parse(self.dir / "first" / "a.svg").getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")

    def test_refusals(self):
        garbled = self.dir / "garbled.dat"
        garbled.write_text(HEADER + " 3.30-4.00 -3.305  1..2 -3.251 -3.224 -3.192"
                           "  0.00000  0.00000  0.00000   1.000\n")
        cases = [
            ("a log P not on the grid", [SAMPLE, self.dir / "x.png", "--log-p", "0", "0.3"],
             "no records at log P 0.3"),
            ("an unknown picture format", [SAMPLE, self.dir / "x.pdf"], "must end in .png or .svg"),
            ("a missing table", [self.dir / "absent.dat", self.dir / "x.png"], "cannot read"),
            ("a field that is not a number", [garbled, self.dir / "x.png"],
             "line 3, field 4: neither a number nor asterisks"),
        ]
        for label, args, message in cases:
            with self.subTest(label):
                status, err = run_main(*args)
                self.assertEqual(status, 2)
                self.assertIn(message, err)
                self.assertFalse(args[1].exists())
        # The command line ends with the same status and says why.
        result = run_tool(garbled, self.dir / "x.png")
        self.assertEqual(result.returncode, 2)
        self.assertIn("line 3, field 4", result.stderr)
        self.assertFalse((self.dir / "x.png").exists())


if __name__ == "__main__":
    unittest.main(verbosity=2)
