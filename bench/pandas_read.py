#!/usr/bin/python3
"""Reference for the raw-loading benchmark: pandas read_csv of every
trajectory file of a raw session (the index names them), best of three runs.

Usage: python3 bench/pandas_read.py RAW_DIR
"""
import csv
import os
import sys
import time

import pandas


def main():
    raw = sys.argv[1]
    with open(os.path.join(raw, "trials.csv"), newline="") as f:
        names = [row["traj_file_name"] for row in csv.DictReader(f)]
    best = None
    for _ in range(3):
        start = time.perf_counter()
        samples = 0
        for name in names:
            samples += len(pandas.read_csv(os.path.join(raw, name)))
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"pandas read_csv: {len(names)} files, {samples} samples, {best * 1000:.0f} ms")


if __name__ == "__main__":
    main()
