#!/usr/bin/env python3
"""A simulated coding session that learns as it goes: the words of a raw
folder are proposed in order, 20 at a time, and after each 20 the letters
model is learned again from every word accepted so far (the reference
coding of those words stands for the coder's). Prints the corrections per
word `glyphora agree` counts for each batch, with and without learning.

    python3 bench/letters_learning_session.py GLYPHORA RAW_DIR CODED_DIR [--every 20]

Everything it makes is in a temporary folder, deleted at the end.
"""
import argparse
import csv
import os
import shutil
import subprocess
import tempfile


def subset(src, dst, keep, tables):
    """A copy of a session folder that keeps the rows of the trials in `keep`."""
    shutil.copytree(src, dst)
    for name in tables:
        path = os.path.join(dst, name)
        if not os.path.exists(path):
            continue
        with open(path, newline="") as f:
            rows = list(csv.reader(f))
        column = rows[0].index("trial_id")
        with open(path, "w", newline="") as f:
            w = csv.writer(f, lineterminator="\n")
            w.writerow(rows[0])
            w.writerows(r for r in rows[1:] if r[column] in keep)


def corrections(glyphora, coded, raw, extra, out):
    subprocess.run([glyphora, "agree", coded, raw, "--proposal", "letters", "-o", out] + extra, check=True,
                   capture_output=True)
    with open(out, newline="") as f:
        row = next(csv.DictReader(f))
    return int(row["splits"]) + int(row["merges"]) + int(row["trial_splits"]) + int(row["trial_joins"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("glyphora")
    ap.add_argument("raw")
    ap.add_argument("coded")
    ap.add_argument("--every", type=int, default=20)
    a = ap.parse_args()
    with open(os.path.join(a.raw, "trials.csv"), newline="") as f:
        ids = [r["trial_id"] for r in csv.DictReader(f)]
    with tempfile.TemporaryDirectory(prefix="glyphora-learning-") as tmp:
        total = {"hand-set": 0, "learned": 0}
        words = 0
        for start in range(0, len(ids), a.every):
            batch, seen = set(ids[start:start + a.every]), set(ids[:start])
            step = os.path.join(tmp, str(start))
            subset(a.raw, step + "-raw", batch, ["trials.csv"])
            subset(a.coded, step + "-ref", batch, ["trials.csv", "strokes.csv", "characters.csv"])
            extra = []
            if seen:
                subset(a.coded, step + "-seen", seen, ["trials.csv", "strokes.csv", "characters.csv"])
                learned = subprocess.run([a.glyphora, "learn", step + "-seen", "-o", step + ".json"],
                                         capture_output=True)
                if learned.returncode == 0:
                    extra = ["--model", step + ".json"]
            hand = corrections(a.glyphora, step + "-ref", step + "-raw", [], step + "-a.csv")
            with_model = corrections(a.glyphora, step + "-ref", step + "-raw", extra, step + "-b.csv")
            total["hand-set"] += hand
            total["learned"] += with_model
            words += len(batch)
            print("words %4d-%4d: corrections a word %.2f hand-set, %.2f learning (from %d words)"
                  % (start + 1, start + len(batch), hand / len(batch), with_model / len(batch), len(seen)))
        print("session of %d words: %.2f corrections a word with the hand-set costs, %.2f learning every %d words"
              % (words, total["hand-set"] / words, total["learned"] / words, a.every))


if __name__ == "__main__":
    main()
