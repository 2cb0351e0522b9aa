#!/usr/bin/python3
"""Draws a merged opacity table: the five log kappa curves, one for each
microturbulent velocity, against log T, in one panel for each chosen log P.

    tools/plot_merged.py [--log-p LOGP ...] TABLE OUTPUT.png|OUTPUT.svg

The table is read by its fixed columns, the way the program writes it; a
field of asterisks (a value too wide for its field) reads as missing and
leaves a gap in its curve, any other field that is not a number is refused. The picture is drawn without a display, and
carries no date or program version, so the same table gives the same file.

Runs on Debian's python3 with python3-matplotlib (script/bootstrap test).
"""

import argparse
import math
import sys
from pathlib import Path

import matplotlib
import numpy as np
from matplotlib.figure import Figure

# log T, log P, the five coefficients, log Ne, log Na, log rho and the last
# field (always 1.000): the widths of the record's eleven fields.
WIDTHS = [5, 5, 7, 7, 7, 7, 7, 9, 9, 9, 8]
LOG_T, LOG_P, KAPPA = 0, 1, slice(2, 7)
VELOCITIES_KMS = [0, 1, 2, 4, 8]
DEFAULT_LOG_P = [-4.0, 0.0, 4.0, 8.0]
FORMATS = {".png": "png", ".svg": "svg"}


def read_merged(path):
    """The records of a merged table as a masked array of shape (records, 11),
    asterisk fields masked. A field that is neither a number nor filled with
    asterisks raises ValueError."""
    table = np.genfromtxt(
        path,
        delimiter=WIDTHS,
        skip_header=2,
        missing_values=["*" * w for w in WIDTHS],
        usemask=True,
        ndmin=2,
    )
    # genfromtxt reads such a field as NaN and leaves it unmasked.
    bad = np.argwhere(np.isnan(table.filled(0.0)))
    if len(bad):
        record, field = bad[0]
        raise ValueError(f"line {record + 3}, field {field + 1}: neither a number nor asterisks")
    return table


def rows_at(table, log_p):
    """The records at one log P, in log T order. The table's log P has two
    decimals, so a match within half a unit of the last is exact."""
    rows = table[np.abs(table[:, LOG_P].filled(np.nan) - log_p) < 0.005]
    return rows[np.argsort(rows[:, LOG_T].filled(np.inf))]


def draw(table, log_ps, title):
    """One panel per log P, two panels to a row, sharing both axes."""
    columns = 1 if len(log_ps) == 1 else 2
    panel_rows = math.ceil(len(log_ps) / columns)
    figure = Figure(figsize=(5.0 * columns, 3.6 * panel_rows), layout="constrained")
    axes = figure.subplots(panel_rows, columns, sharex=True, sharey=True, squeeze=False).ravel()
    for ax, log_p in zip(axes, log_ps):
        rows = rows_at(table, log_p)
        for k, velocity in enumerate(VELOCITIES_KMS):
            ax.plot(rows[:, LOG_T], rows[:, KAPPA][:, k], label=f"{velocity} km/s")
        ax.set_title(f"log P = {log_p:.2f}")
        ax.grid(True, linewidth=0.3)
    for ax in axes[len(log_ps):]:
        ax.set_visible(False)
    for ax in axes[(panel_rows - 1) * columns:]:
        ax.set_xlabel("log T")
    for ax in axes[::columns]:
        ax.set_ylabel("log \u03ba")
    axes[0].legend(title="microturbulence", fontsize="small")
    figure.suptitle(title)
    return figure


def main(argv):
    parser = argparse.ArgumentParser(
        description="Draw the five log kappa curves of a merged opacity table "
        "against log T, one panel per log P.")
    parser.add_argument("table", type=Path, help="a merged table, as opacity_merge writes it")
    parser.add_argument("output", type=Path, help="the picture to write: a .png or .svg file")
    parser.add_argument("--log-p", type=float, nargs="+", default=DEFAULT_LOG_P, metavar="LOGP",
                        help="the log P of each panel (default: %(default)s)")
    args = parser.parse_args(argv)

    image_format = FORMATS.get(args.output.suffix.lower())
    if image_format is None:
        parser.error(f"{args.output}: the picture's name must end in .png or .svg")
    try:
        table = read_merged(args.table)
    except (OSError, ValueError) as e:
        parser.error(f"cannot read {args.table}: {e}")
    if table.shape[1:] != (len(WIDTHS),):
        parser.error(f"{args.table} holds no records of a merged table")
    grid = np.unique(table[:, LOG_P].compressed())
    absent = [p for p in args.log_p if len(rows_at(table, p)) == 0]
    if absent:
        parser.error(f"{args.table} has no records at log P {', '.join(f'{p:g}' for p in absent)}; "
                     f"its log P values are {', '.join(f'{p:g}' for p in grid)}")

    figure = draw(table, args.log_p, f"{args.table.name}: Rosseland mass absorption coefficients")
    # No date, no program version and fixed SVG element ids: the same table
    # gives the same file.
    metadata = {"Date": None} if image_format == "svg" else {"Software": None}
    with matplotlib.rc_context({"svg.hashsalt": "plot_merged"}):
        figure.savefig(args.output, format=image_format, dpi=100, metadata=metadata)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
