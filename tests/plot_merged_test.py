#!/usr/bin/python3
"""Tests of tools/plot_merged.py: its reading of the merged table's fixed
columns, the panels and curves it draws, and the pictures it writes, on
examples/merged.dat and on a small table with asterisk fields.

Run by CTest with a headless backend. Without python3-matplotlib it says
so and CTest counts it as skipped; script/bootstrap test installs it.
"""

import importlib.util
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent
TOOL = TOP / "tools" / "plot_merged.py"
SAMPLE = TOP / "examples" / "merged.dat"

try:
    import numpy as np
    import matplotlib  # noqa: F401
except ImportError:
    print("python3-matplotlib is not installed: script/bootstrap test installs it")
    sys.exit(0)

tool_module = importlib.util.spec_from_file_location("plot_merged", TOOL)
plot_merged = importlib.util.module_from_spec(tool_module)
tool_module.loader.exec_module(plot_merged)

HEADER = (" ROSSELAND MASS ABSORPTION COEFFICIENTS\n"
          " logT logP  0km/s  1km/s  2km/s  4km/s  8km/s  log Ne   log Na  log rho IPloCM-1\n")


def run_tool(*args):
    return subprocess.run([sys.executable, str(TOOL), *map(str, args)],
                          capture_output=True, text=True, timeout=120)


class Reading(unittest.TestCase):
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
        # Fields abut, so a misplaced column boundary would take digits from
        # the asterisks' neighbours or turn them into something else.
        records = [
            " 3.30-4.00 -3.305******* -3.251 -3.224 -3.192  0.00000  0.00000  0.00000   1.000",
            " 5.30 8.00*******-99.999 99.999-10.000  2.128*********  0.00000  0.00000********",
            " 4.00 0.00  0.000 -0.000-99.999******* -0.001  0.00000  0.00000  0.00000   1.000",
        ]
        with tempfile.TemporaryDirectory() as scratch:
            path = Path(scratch) / "asterisks.dat"
            path.write_text(HEADER + "\n".join(records) + "\n")
            table = plot_merged.read_merged(path)
        self.assertEqual(table.shape, (3, 11))
        self.assert_records(table, [
            (0, [3.30, -4.00, -3.305, None, -3.251, -3.224, -3.192, 0, 0, 0, 1.0]),
            (1, [5.30, 8.00, None, -99.999, 99.999, -10.000, 2.128, None, 0, 0, None]),
            (2, [4.00, 0.00, 0.000, -0.000, -99.999, None, -0.001, 0, 0, 0, 1.0]),
        ])


class Drawing(unittest.TestCase):
    def test_panels_hold_the_five_curves_of_their_log_p(self):
        table = plot_merged.read_merged(SAMPLE)
        log_ps = [-4.0, 1.25, 8.0]
        figure = plot_merged.draw(table, log_ps, "sample")
        panels = [ax for ax in figure.axes if ax.get_visible()]
        self.assertEqual(len(panels), len(log_ps))
        for ax, log_p in zip(panels, log_ps):
            with self.subTest(log_p=log_p):
                rows = table[table[:, 1] == log_p]
                self.assertEqual(len(rows), 57)
                lines = ax.get_lines()
                self.assertEqual([line.get_label() for line in lines],
                                 ["0 km/s", "1 km/s", "2 km/s", "4 km/s", "8 km/s"])
                for k, line in enumerate(lines):
                    np.testing.assert_array_equal(line.get_xdata(), rows[:, 0])
                    np.testing.assert_array_equal(line.get_ydata(), rows[:, 2 + k])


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


class Pictures(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.dir = Path(self.scratch.name)

    def tearDown(self):
        self.scratch.cleanup()

    def test_png_is_whole_and_decodes_to_its_size(self):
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

    def test_svg_is_well_formed_with_one_panel_per_log_p(self):
        out = self.dir / "merged.svg"
        result = run_tool(SAMPLE, out, "--log-p", "-2", "3.2", "7.75")
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        root = ET.parse(out).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        panels = [g for g in root.iter("{http://www.w3.org/2000/svg}g")
                  if g.get("id", "").startswith("axes_")]
        self.assertEqual(len(panels), 3)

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
                result = run_tool(*args)
                self.assertEqual(result.returncode, 2)
                self.assertIn(message, result.stderr)
                self.assertFalse(args[1].exists())


if __name__ == "__main__":
    unittest.main(verbosity=2)
