#!/usr/bin/env python3
"""Times building a package from big CJK fonts, side by side with Info-ZIP, pigz and libdeflate.

For each font: quorvane's whole command-line run (font reading, previews,
archive) against `zip -8 -r` over the very same staged files, with wall
time, archive size, peak resident set and peak anonymous memory, each the
median of a few runs; then the font alone through `pigz -8` (on every core
and on two) and `libdeflate-gzip -8`, for time and size.

Usage: bench/package_bench.py [--quorvane build/quorvane] [--runs 3] [FONT ...]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

DEFAULT_FONTS = [
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/arphic/uming.ttc",
]


def measure(command, cwd=None, output=None):
    """Wall seconds, peak resident and peak anonymous kilobytes of one run.

    The resident set counts mapped files too (shared libraries, and the font
    pages FreeType touches through its mapping); anonymous memory is what the
    process allocated itself, the part that would grow if data were buffered.
    """
    sink = open(output, "wb") if output else subprocess.DEVNULL
    start = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, stdout=sink)
    peak = {"VmHWM": 0, "RssAnon": 0}
    while process.poll() is None:
        try:
            with open(f"/proc/{process.pid}/status") as status:
                for line in status:
                    key, _, value = line.partition(":")
                    if key in peak:
                        peak[key] = max(peak[key], int(value.split()[0]))
        except (FileNotFoundError, ProcessLookupError):
            break
        time.sleep(0.002)
    code = process.wait()
    seconds = time.perf_counter() - start
    if output:
        sink.close()
    if code != 0:
        sys.exit(f"failed: {' '.join(command)}")
    return seconds, peak["VmHWM"], peak["RssAnon"]


def median_run(command, runs, cwd=None, before=None, output=None):
    results = []
    for _ in range(runs):
        if before:
            before()
        results.append(measure(command, cwd, output))
    return tuple(statistics.median(r[i] for r in results) for i in range(3))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quorvane", default=os.path.join(os.path.dirname(__file__), "..", "build", "quorvane"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("fonts", nargs="*", default=DEFAULT_FONTS)
    args = parser.parse_args()
    if not shutil.which("zip"):
        sys.exit("needs Info-ZIP's zip (Debian package zip)")
    for tool, package in (("pigz", "pigz"), ("libdeflate-gzip", "libdeflate-tools")):
        if not shutil.which(tool):
            sys.exit(f"needs {tool} (Debian package {package})")
    gzips = [("pigz -8", ["pigz", "-8", "-c"]), ("pigz -8 -p 2", ["pigz", "-8", "-p", "2", "-c"]),
             ("libdeflate-gzip -8", ["libdeflate-gzip", "-8", "-c"])]

    rows = []
    alone = []  # per font: (name, seconds, bytes) of each gzip on the font alone
    with tempfile.TemporaryDirectory(prefix="quorvane-bench-") as work:
        for font in args.fonts:
            ours = os.path.join(work, "ours.mtz")
            ours_time, ours_rss, ours_anon = median_run([args.quorvane, "--font", font, "--output", ours], args.runs)

            # The same staged files, unpacked from our package, for zip to pack.
            staged = os.path.join(work, "staged")
            shutil.rmtree(staged, ignore_errors=True)
            zipfile.ZipFile(ours).extractall(staged)
            theirs = os.path.join(work, "theirs.zip")
            remove = lambda: os.path.exists(theirs) and os.remove(theirs)
            zip_time, zip_rss, zip_anon = median_run(["zip", "-8", "-r", "-q", theirs, "."], args.runs, cwd=staged, before=remove)

            rows.append((os.path.basename(font), os.path.getsize(font),
                         (ours_time, ours_rss, ours_anon, os.path.getsize(ours)),
                         (zip_time, zip_rss, zip_anon, os.path.getsize(theirs))))

            # Runs interleave with quorvane's own, so that a busy moment of the
            # machine falls on each alike.
            rounds = [("quorvane", [args.quorvane, "--font", font, "--output", ours])] + [
                (name, command + [font]) for name, command in gzips]
            timings = {name: [] for name, _ in rounds}
            compressed = os.path.join(work, "font.gz")
            for _ in range(args.runs):
                for name, command in rounds:
                    timings[name].append(measure(command, output=compressed)[0])
                    timings[name + " bytes"] = os.path.getsize(compressed)
            alone.append((statistics.median(timings["quorvane"]),
                          [(name, statistics.median(timings[name]), timings[name + " bytes"]) for name, _ in gzips]))

    print(f"{os.cpu_count()} cores; medians of {args.runs} runs; quorvane = the whole command line run, "
          "zip = zip -8 -r over the same staged files")
    print(f"{'font':<18} {'MB':>5} | {'quorvane s':>10} {'zip s':>6} {'ratio':>5} | {'quorvane MB':>11} {'zip MB':>7} | "
          f"{'peak RSS':>17} | {'peak anonymous':>17}")
    for name, size, ours, theirs in rows:
        print(f"{name:<18} {size / 1e6:5.1f} | {ours[0]:10.2f} {theirs[0]:6.2f} {ours[0] / theirs[0]:5.2f} | "
              f"{ours[3] / 1e6:11.3f} {theirs[3] / 1e6:7.3f} | {ours[1] / 1024:6.1f} vs {theirs[1] / 1024:5.1f} MB | "
              f"{ours[2] / 1024:6.1f} vs {theirs[2] / 1024:5.1f} MB")

    print()
    print("the font alone; ratio = quorvane's whole run (time, timed in the same rounds; package size) over the tool's")
    print(f"{'font':<18} {'tool':<18} | {'s':>6} {'ratio':>5} | {'MB':>7} {'ratio':>6}")
    for (name, *_), (ours_seconds, _) in zip(rows, alone):
        print(f"{name:<18} {'quorvane':<18} | {ours_seconds:6.2f}")
    for (name, _, ours, _), (ours_seconds, tools) in zip(rows, alone):
        for tool, seconds, size in tools:
            print(f"{name:<18} {tool:<18} | {seconds:6.2f} {ours_seconds / seconds:5.2f} | "
                  f"{size / 1e6:7.3f} {ours[3] / size:6.3f}")


if __name__ == "__main__":
    main()
