#!/usr/bin/python3
"""The Python module against pandas, in one run: pandas.read_csv of every
trajectory file of a raw session against glyphora's session.samples() of
the same session (the folder opened once beforehand, and opened too), best
of three each; then `glyphora export` of the samples table, its output rate
and its peak memory against a session a tenth as long.

Usage: PYTHONPATH=build-release/python python3 bench/python_tables.py GLYPHORA GEN_CORPUS
"""
import csv
import os
import subprocess
import sys
import tempfile
import time

import pandas

import glyphora


def best_of(n, f):
    best = None
    for _ in range(n):
        start = time.perf_counter()
        result = f()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def peak_kb(cmd):
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, capture_output=True, text=True, check=True)
    return int(out.stderr.strip().splitlines()[-1])


def main():
    tool, gen = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="glyphora-python-bench-") as work:
        raw, small = os.path.join(work, "raw"), os.path.join(work, "small")
        subprocess.run([gen, "--trials", "500", "--samples", "3000", "--seed", "7", raw], check=True,
                       capture_output=True)
        subprocess.run([gen, "--trials", "50", "--samples", "3000", "--seed", "7", small], check=True,
                       capture_output=True)
        with open(os.path.join(raw, "trials.csv"), newline="") as f:
            names = [row["traj_file_name"] for row in csv.DictReader(f)]

        def with_pandas():
            return pandas.concat([pandas.read_csv(os.path.join(raw, n)) for n in names], ignore_index=True)

        t_pandas, frame = best_of(3, with_pandas)
        session = glyphora.open(raw)
        t_samples, samples = best_of(3, session.samples)
        t_open, _ = best_of(3, lambda: glyphora.open(raw).samples())
        assert len(samples) == len(frame), (len(samples), len(frame))
        print(f"{len(names)} trials, {len(frame)} samples")
        print(f"pandas.read_csv of the trajectory files: {t_pandas * 1000:.0f} ms")
        print(f"session.samples(): {t_samples * 1000:.0f} ms ({t_pandas / t_samples:.1f} x faster); "
              f"glyphora.open() and samples(): {t_open * 1000:.0f} ms ({t_pandas / t_open:.1f} x)")

        out = os.path.join(work, "samples.tsv")
        t_export, _ = best_of(3, lambda: subprocess.run([tool, "export", raw, "--table", "samples", "-o", out],
                                                        check=True, capture_output=True))
        size = os.path.getsize(out)
        print(f"glyphora export --table samples: {size / 1e6:.0f} MB in {t_export * 1000:.0f} ms, "
              f"{size / 1e6 / t_export:.0f} MB/s of output (loading and proposing included)")
        big = peak_kb([tool, "export", raw, "--table", "samples", "-o", out])
        little = peak_kb([tool, "export", small, "--table", "samples", "-o", out])
        print(f"peak memory of the export: {big / 1024:.0f} MB for 500 trials, {little / 1024:.0f} MB for 50")


if __name__ == "__main__":
    main()
