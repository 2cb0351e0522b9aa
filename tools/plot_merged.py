#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Draws a merged opacity table: for each chosen log P, a panel of the five
log kappa curves, one for each microturbulent velocity, against log T, and
under it the difference log kappa(v) - log kappa(0 km/s) of the four other
velocities, where the velocity effect shows.

    tools/plot_merged.py [--log-p LOGP ...] TABLE OUTPUT.png|OUTPUT.svg

The table is read by its fixed columns, the way the program writes it; a
field of asterisks (a value too wide for its field) reads as missing and
leaves a gap in its curve and in its difference, any other field that is
not a number is refused. The axes carry the units such tables are written
in (T in K, P in dyn cm^-2, kappa in cm^2 g^-1); the program itself converts
nothing. The picture is drawn without a display, and carries no date or
program version, so the same table gives the same file.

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


LOG_T_LABEL = "log\u2081\u2080 T  (T in K)"
LOG_KAPPA_LABEL = "log\u2081\u2080 \u03ba  (\u03ba in cm\u00b2 g\u207b\u00b9)"
DIFFERENCE_LABEL = "log \u03ba(v) \u2212 log \u03ba(0 km/s)"
PANEL_TITLE = "log\u2081\u2080 P = {:.2f}  (P in dyn cm\u207b\u00b2)"


def draw(table, log_ps, title):
    """One panel per log P, two to a row, each over its panel of differences
    from 0 km/s; all curves share the log T axis, the curves' panels their
    log kappa axis and the differences' panels theirs. One legend above all
    of them names the velocities, each drawn in the same colour throughout."""
    columns = 1 if len(log_ps) == 1 else 2
    panel_rows = math.ceil(len(log_ps) / columns)
    figure = Figure(figsize=(5.5 * columns, 0.6 + 4.4 * panel_rows), layout="constrained")
    grid = figure.add_gridspec(1 + 2 * panel_rows, columns, height_ratios=[0.15] + [3.0, 1.4] * panel_rows)
    colours = [f"C{k}" for k in range(len(VELOCITIES_KMS))]
    first_curves = first_differences = None
    for i, log_p in enumerate(log_ps):
        row, column = divmod(i, columns)
        curves = figure.add_subplot(grid[1 + 2 * row, column], sharex=first_curves, sharey=first_curves)
        differences = figure.add_subplot(grid[2 + 2 * row, column], sharex=first_curves, sharey=first_differences)
        first_curves = first_curves or curves
        first_differences = first_differences or differences

        rows = rows_at(table, log_p)
        log_t, log_kappa = rows[:, LOG_T], rows[:, KAPPA]
        for k, velocity in enumerate(VELOCITIES_KMS):
            curves.plot(log_t, log_kappa[:, k], color=colours[k], label=f"{velocity} km/s")
        differences.axhline(0.0, color=colours[0], linewidth=0.8)
        for k, velocity in enumerate(VELOCITIES_KMS[1:], start=1):
            differences.plot(log_t, log_kappa[:, k] - log_kappa[:, 0], color=colours[k], label=f"{velocity} km/s")

        curves.set_title(PANEL_TITLE.format(log_p))
        curves.tick_params(labelbottom=False)
        differences.set_xlabel(LOG_T_LABEL)
        if column == 0:
            curves.set_ylabel(LOG_KAPPA_LABEL)
            differences.set_ylabel(DIFFERENCE_LABEL)
        for ax in (curves, differences):
            ax.grid(True, linewidth=0.3)

    legend_space = figure.add_subplot(grid[0, :])
    legend_space.axis("off")
    handles, labels = first_curves.get_legend_handles_labels()
    legend_space.legend(handles, labels, loc="center", ncols=len(VELOCITIES_KMS), frameon=False,
                        title="microturbulent velocity")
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
