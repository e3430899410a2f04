#!/usr/bin/env python3
"""The coding effort of a proposal: for each word of a coded folder, the
fewest window actions (keys and clicks) that turn what a proposal gives for
the raw folder into the coded folder's characters, with the coding window's
commands before "Move (B)oundary" and with it.

    python3 bench/coding_effort.py GLYPHORA RAW_DIR CODED_DIR [--tolerance ROWS] [--segment-args "--proposal letters"]

A character's boundary is where its first ink sample lies; a proposed
boundary within the tolerance (5 rows unless given, as `agree` and the
letters scores count) of a coded one needs nothing. The costs, in actions:

- accepting a word: A, then Enter on the response the window offers (2);
- a boundary too many: Merge, a click on the character, Enter (3);
- a boundary missing at a pen lift: Split char, a click on the stroke, Enter (3);
- a boundary missing inside ink: Split stroke, a click, Enter, a click on
  the dot, Enter (5);
- with the new command, boundaries in the wrong place: B, then a click on
  the dot each boundary moves to, then Enter (2, and 1 a boundary).

The fewest actions are an alignment of the two sorted lists of boundaries
(a boundary moves between its neighbours only). Characters that extend
another count as the boundaries they make.
"""
import argparse
import csv
import io
import os
import shlex
import subprocess
import sys


def characters_of(glyphora, folder, extra):
    """trial_id -> (sorted first rows of each character but the first, the rows that follow a pen lift)."""
    out = subprocess.run([glyphora, "segment", folder] + extra, capture_output=True, text=True, check=True).stdout
    starts, lifts, row = {}, {}, {}
    for r in csv.DictReader(io.StringIO(out)):
        t, n = r["trial_id"], int(r["n_points"])
        at = row.get(t, 0)
        if r["on_paper"] == "1" and n:
            chars = starts.setdefault(t, {})
            chars[r["char_num"]] = min(chars.get(r["char_num"], at), at)
            lifts.setdefault(t, set()).add(at)
        row[t] = at + n
    return {t: (sorted(c.values())[1:], lifts.get(t, set())) for t, c in starts.items()}


def fewest(proposed, coded, lifts, tolerance, move):
    """The fewest actions from the proposed boundaries to the coded ones."""
    n, m = len(proposed), len(coded)
    add = [3 if c in lifts else 5 for c in coded]
    best = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        for j in range(m + 1):
            if i == 0 and j == 0:
                continue
            options = []
            if i:
                options.append(best[i - 1][j] + 3)  # merge the proposed one away
            if j:
                options.append(best[i][j - 1] + add[j - 1])  # split at the coded one
            if i and j:
                near = abs(proposed[i - 1] - coded[j - 1]) <= tolerance
                if near:
                    options.append(best[i - 1][j - 1])
                elif move:
                    options.append(best[i - 1][j - 1] + 1)
            best[i][j] = min(options)
    return best[n][m]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("glyphora")
    ap.add_argument("raw")
    ap.add_argument("coded")
    ap.add_argument("--tolerance", type=int, default=5)
    ap.add_argument("--segment-args", default="", help="the proposal's options, given to `glyphora segment`")
    a = ap.parse_args()
    a.segment_args = shlex.split(a.segment_args)
    proposal = characters_of(a.glyphora, a.raw, a.segment_args)
    reference = characters_of(a.glyphora, a.coded, [])
    before = after = words = 0
    for t, (coded, lifts) in reference.items():
        proposed, _ = proposal.get(t, ([], set()))
        before += 2 + fewest(proposed, coded, lifts, a.tolerance, False)
        # B and Enter once for all the word's moves, when moving helps.
        after += 2 + min(fewest(proposed, coded, lifts, a.tolerance, False),
                         2 + fewest(proposed, coded, lifts, a.tolerance, True))
        words += 1
    if not words:
        sys.exit("no coded words in " + a.coded)
    print("%s %s: %d words; actions a word, accept included: %.2f with the earlier commands, %.2f with Move (B)oundary"
          " (tolerance %d rows)" % (os.path.basename(os.path.normpath(a.raw)), " ".join(a.segment_args) or "default",
                                    words, before / words, after / words, a.tolerance))


if __name__ == "__main__":
    main()
