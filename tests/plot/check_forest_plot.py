#!/usr/bin/env python3
"""PLOT's forest plot, drawn by a real browser.

  check_forest_plot.py --bin-dir B --source-dir S

STRATAFIT fits the bdendo11 study (tests/csv) and plots it. The SVG text
must hold the title, the terms, the figures and the axis; then headless
Chromium renders it to a PNG, and each odds ratio's square must stand in
the picture where the axis's own tick labels put that odds ratio (its x
interpolated on the log scale between the ticks), on its term's row.
Then EXACT on a small design whose exposure only cases have: its infinite
upper limit must be an arrow at the axis's right end, drawn. The test is
skipped (exit 77) where chromium is not installed.
"""
import argparse
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

MARK = (0x1F, 0x4E, 0x9C)
# clogit(d ~ gall + ob + strata(set)): exp(coef) and the 95% limits, from
# tests/csv/r_bdendo11.txt.
EXPECTED = {"GALL": (1.968217802, 0.5907394659, 6.557681587),
            "OB": (1.239473464, 0.4565302739, 3.365153542)}


def read_png(path):
    """The pixels of an 8-bit RGB or RGBA PNG as rows of (r, g, b)."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, width, height, channels = 8, b"", 0, 0, 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), "unexpected PNG format"
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return rows


def close(pixel, colour, slack=40):
    return all(abs(p - c) <= slack for p, c in zip(pixel, colour))


# Eight sets of a case and two controls: X only in the cases of the even
# sets, so that its exact upper limit is infinite; Z overlaps.
RARE_Z = [0.3, -1.2, 0.8, 1.5, -0.4, 0.1, -0.9, 2.0, 0.7, -0.2, 1.1, -1.6, 0.5, 0.0, -0.7, 1.3,
          -0.3, 0.9, -1.1, 0.4, 0.6, -0.5, 1.0, -0.8]


def rare_csv():
    lines = ["set,case,x,z"]
    for k, z in enumerate(RARE_Z):
        s, case = k // 3 + 1, int(k % 3 == 0)
        lines.append(f"{s},{case},{int(case == 1 and s % 2 == 0)},{z}")
    return "\n".join(lines) + "\n"


def render(chromium, work, svg_path, svg):
    size = re.search(r'width="([\d.]+)" height="([\d.]+)"', svg)
    width, height = (int(float(v)) for v in size.groups())
    png = svg_path + ".png"
    profile = tempfile.mkdtemp(dir=work)
    subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                    "--no-first-run", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync",
                    f"--user-data-dir={profile}", "--hide-scrollbars",
                    "--force-device-scale-factor=1", f"--window-size={width},{height}",
                    f"--screenshot={png}", "file://" + svg_path],
                   capture_output=True, timeout=120)
    assert os.path.exists(png), "chromium made no screenshot"
    return read_png(png)


def check_arrow(chromium, args, work):
    """EXACT's infinite limit: an arrow to the axis's right end, drawn."""
    with open(os.path.join(work, "rare.csv"), "w") as f:
        f.write(rare_csv())
    commands = ("USE rare.csv\nSTRATUM SET\nMODEL CASE = CONSTANT + X + Z\nESTIMATE\nEXACT\n"
                "PLOT rare\nQUIT\n")
    run = subprocess.run([os.path.join(args.bin_dir, "STRATAFIT")], input=commands.encode(),
                         cwd=work, capture_output=True, timeout=60)
    svg_path = os.path.join(work, "rare.svg")
    assert os.path.exists(svg_path), run.stdout.decode("latin-1")
    svg = open(svg_path, encoding="utf-8").read()
    assert "exact conditional inference, 95% limits" in svg, svg[:600]
    assert re.search(r">\S+ \([\d.]+, INF\)</text>", svg), "no infinite limit in the figures"
    tips = re.findall(r'<polygon points="([\d.]+),([\d.]+) ', svg)
    assert len(tips) == 1, tips
    axis_end = max(float(x) for x in re.findall(r'<line x1="[\d.]+" y1="[\d.]+" x2="([\d.]+)"', svg))
    x, y = float(tips[0][0]), float(tips[0][1])
    assert abs(x - axis_end) < 0.01, (x, axis_end)
    if chromium is None:
        return
    pixels = render(chromium, work, svg_path, svg)
    # Just inside the tip, on the row: the arrowhead's black.
    assert close(pixels[round(y)][round(x) - 3], (0, 0, 0), 80), pixels[round(y)][round(x) - 3]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--source-dir", required=True)
    args = ap.parse_args()
    args.bin_dir = os.path.abspath(args.bin_dir)
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")

    with tempfile.TemporaryDirectory() as work:
        shutil.copy(os.path.join(args.source_dir, "tests/csv/bdendo11.csv"), work)
        commands = "USE bdendo11.csv\nSTRATUM SET\nMODEL D = CONSTANT + GALL + OB\nESTIMATE\nPLOT forest\nQUIT\n"
        run = subprocess.run([os.path.join(args.bin_dir, "STRATAFIT")], input=commands.encode(),
                             cwd=work, capture_output=True, timeout=60)
        assert run.returncode == 0, run.stdout.decode("latin-1")
        # The name as the command line left it (upper-cased, or as typed).
        svg_path = next(os.path.join(work, f) for f in os.listdir(work)
                        if f.lower() == "forest.svg")
        svg = open(svg_path, encoding="utf-8").read()

        # The SVG text: no script, a title with the data set, method and level,
        # the terms and their figures, a line at 1.
        assert "<script" not in svg
        assert "BDENDO11.CSV: conditional maximum likelihood, 95% limits" in svg, svg[:600]
        for term, (odds, lower, upper) in EXPECTED.items():
            assert f">{term}</text>" in svg, term
            assert f"{odds:.3g} ({lower:.3g}, {upper:.3g})" in svg, term
        ticks = {float(v): float(x) for x, v in
                 re.findall(r'<text class="tick" x="([\d.]+)"[^>]*>([\d.e+-]+)</text>', svg)}
        assert 1.0 in ticks and len(ticks) >= 3, ticks

        check_arrow(chromium, args, work)
        if chromium is None:
            print("chromium is not installed: the picture is not checked")
            return 77
        pixels = render(chromium, work, svg_path, svg)

        # Where the axis puts an odds ratio: between the ticks around it, on
        # the log scale.
        values = sorted(ticks)

        def x_of(odds):
            for a, b in zip(values, values[1:]):
                if a <= odds <= b:
                    f = (math.log(odds) - math.log(a)) / (math.log(b) - math.log(a))
                    return ticks[a] + f * (ticks[b] - ticks[a])
            raise AssertionError(f"{odds} is off the axis")

        rows = [float(y) for y in re.findall(r'<rect class="mark" x="[\d.]+" y="([\d.]+)"', svg)]
        assert len(rows) == len(EXPECTED)
        for (term, (odds, _, _)), top in zip(EXPECTED.items(), rows):
            x, y = round(x_of(odds)), round(top + 5)
            assert close(pixels[y][x], MARK), f"{term}: {pixels[y][x]} at ({x}, {y})"
            # And not a mark's width away: the square is where the odds ratio is.
            assert not close(pixels[y][x + 12], MARK) and not close(pixels[y][x - 12], MARK), term
        # Nothing of the mark's colour elsewhere on the line at 1, above the rows.
        one = round(ticks[1.0])
        assert not close(pixels[round(rows[0]) - 20][one], MARK)
    print("forest plot: SVG text and the rendered marks agree with the odds ratios")
    return 0


if __name__ == "__main__":
    sys.exit(main())
