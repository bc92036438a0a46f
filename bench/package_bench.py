#!/usr/bin/env python3
"""Times building a package from big CJK fonts, side by side with Info-ZIP.

For each font: quorvane's whole command-line run (font reading, staging,
archive) against `zip -8 -r` over the very same staged files, with wall
time, peak memory (maximum resident set) and archive size, each the median
of a few runs.

Usage: bench/package_bench.py [--quorvane build/quorvane] [--runs 3] [FONT ...]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import zipfile

DEFAULT_FONTS = [
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/arphic/uming.ttc",
]


def measure(command, cwd=None):
    """Wall seconds and peak resident kilobytes of one run, through GNU time."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        subprocess.run(["/usr/bin/time", "-f", "%e %M", "-o", report.name] + command,
                       cwd=cwd, check=True, stdout=subprocess.DEVNULL)
        seconds, kilobytes = report.read().split()
    return float(seconds), int(kilobytes)


def median_run(command, runs, cwd=None, before=None):
    results = []
    for _ in range(runs):
        if before:
            before()
        results.append(measure(command, cwd))
    return statistics.median(r[0] for r in results), statistics.median(r[1] for r in results)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quorvane", default=os.path.join(os.path.dirname(__file__), "..", "build", "quorvane"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("fonts", nargs="*", default=DEFAULT_FONTS)
    args = parser.parse_args()
    if not shutil.which("zip"):
        sys.exit("needs Info-ZIP's zip (Debian package zip)")

    rows = []
    with tempfile.TemporaryDirectory(prefix="quorvane-bench-") as work:
        for font in args.fonts:
            ours = os.path.join(work, "ours.mtz")
            ours_time, ours_rss = median_run([args.quorvane, "--font", font, "--output", ours], args.runs)

            # The same staged files, unpacked from our package, for zip to pack.
            staged = os.path.join(work, "staged")
            shutil.rmtree(staged, ignore_errors=True)
            zipfile.ZipFile(ours).extractall(staged)
            theirs = os.path.join(work, "theirs.zip")
            remove = lambda: os.path.exists(theirs) and os.remove(theirs)
            zip_time, zip_rss = median_run(["zip", "-8", "-r", "-q", theirs, "."], args.runs, cwd=staged, before=remove)

            rows.append((os.path.basename(font), os.path.getsize(font),
                         (ours_time, ours_rss, os.path.getsize(ours)),
                         (zip_time, zip_rss, os.path.getsize(theirs))))

    print(f"{'font':<18} {'MB':>6} | {'quorvane s':>10} {'zip -8 s':>9} {'ratio':>6} | "
          f"{'quorvane MB':>11} {'zip MB':>7} | {'quorvane RSS':>12} {'zip RSS':>8}")
    for name, size, ours, theirs in rows:
        print(f"{name:<18} {size / 1e6:6.1f} | {ours[0]:10.2f} {theirs[0]:9.2f} {ours[0] / theirs[0]:6.2f} | "
              f"{ours[2] / 1e6:11.3f} {theirs[2] / 1e6:7.3f} | {ours[1] / 1024:9.1f} MB {theirs[1] / 1024:5.1f} MB")


if __name__ == "__main__":
    main()
