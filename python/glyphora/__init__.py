"""Glyphora session folders in Python.

    import glyphora
    s = glyphora.open("session_folder")          # raw or coded
    s.samples().groupby("trial_id").time.max()   # one row per sample, as `glyphora export`

Tables are pandas DataFrames (numpy record arrays when pandas is absent)
with the columns of `glyphora export --table samples|strokes|characters|trials`;
kinematics() and segment() are computed from what a Session holds; agree()
gives the command line's tables. Errors raise glyphora.Error with the command
line's message.
"""

import builtins as _builtins
import csv as _csv
import io as _io
import json as _json
import os as _os
import tempfile as _tempfile
from collections import namedtuple as _namedtuple

import numpy as _np

from . import _core

try:
    import pandas as _pd
except ImportError:  # numpy record arrays instead
    _pd = None

Error = _core.Error

__all__ = ["Error", "Session", "open", "iter_trials", "SubTrial", "read_table", "kinematics", "segment", "agree",
           "Agreement"]


def _frame(columns):
    """name -> array (or (codes, texts)) pairs as a DataFrame or a record array."""
    names, values = [], []
    for name, _unit, v in columns:
        names.append(name)
        if isinstance(v, tuple):
            codes, texts = v
            if _pd is not None:
                v = _pd.Categorical.from_codes(codes, categories=texts)
            else:
                v = _np.asarray(texts, dtype=object)[codes]
        values.append(v)
    if _pd is not None:
        return _pd.DataFrame(dict(zip(names, values)), copy=False)
    return _np.rec.fromarrays(values, names=names)


class _Tables:
    """The four tables of what `_native` holds (a session, or one sub-trial)."""

    __slots__ = ()

    def samples(self):
        return _frame(self._native.table("samples"))

    def strokes(self):
        return _frame(self._native.table("strokes"))

    def characters(self):
        return _frame(self._native.table("characters"))

    def trials(self):
        return _frame(self._native.table("trials"))


class Session(_Tables):
    """A raw or coded session folder, read once; a raw folder's segmentation
    is the proposal named (default or letters), with the default proposal's
    overlap (a fraction; 0.33 unless given)."""

    def __init__(self, path, proposal="default", overlap=None, model=None):
        self._system_path = _native_path(path)
        model_path = "" if model is None else _os.fsdecode(_os.fspath(model))
        self._native = _core.Session(self._system_path, proposal,
                                     _core.default_overlap if overlap is None else float(overlap), model_path)
        self.proposal = "letters" if model is not None else proposal
        self.overlap = overlap
        self.model = model

    @property
    def path(self):
        return _os.fsdecode(self._system_path)

    @property
    def coded(self):
        return self._native.coded

    @property
    def participant(self):
        return self._native.participant

    @property
    def units_per_mm(self):
        """(x, y) tablet units per millimetre, or None when the session does not say."""
        x, y = self._native.units_per_mm_x, self._native.units_per_mm_y
        return None if x is None or y is None else (x, y)

    def units(self, table="samples"):
        """Each column's unit ("" for none) of a table."""
        return dict(self._native.columns(table))

    def __repr__(self):
        kind = "coded" if self.coded else "raw"
        return "glyphora.Session(%r, %s, %d sub-trials)" % (self.path, kind, self._native.n_sub_trials)


def open(path, proposal="default", overlap=None, model=None):  # noqa: A001 - the module's verb, as in glyphora.open(...)
    """Opens a raw or coded session folder; a raw folder's segmentation is
    the proposal named, or the letters proposal with the letters model in
    the file `model` (glyphora learn)."""
    return Session(path, proposal, overlap, model)


class SubTrial(_Tables):
    """One sub-trial of a session read by iter_trials(): its numbers and
    texts, and its rows of each table (the columns of the Session's)."""

    __slots__ = ("_native",)

    def __init__(self, native):
        self._native = native

    trial_id = property(lambda self: self._native.trial_id)
    sub_trial_num = property(lambda self: self._native.sub_trial_num)
    target = property(lambda self: self._native.target)
    response = property(lambda self: self._native.response)
    rc = property(lambda self: self._native.rc)

    def __len__(self):
        return self._native.n_samples

    def __repr__(self):
        return "glyphora.SubTrial(trial %d, sub-trial %d, %d samples)" % (self.trial_id, self.sub_trial_num, len(self))


def iter_trials(path, proposal="default", overlap=None, model=None):
    """The sub-trials of a raw or coded session folder one at a time, in
    index order, for a session larger than memory: only the sub-trial in
    hand (and a few read ahead) is held. A raw folder's are segmented by the
    proposal named, as open() does; the folder's errors raise at the end of
    the loop, after the sub-trials that could be read.

        for t in glyphora.iter_trials("big_session"):
            pressures.append(t.samples().pressure.mean())
    """
    model_path = "" if model is None else _os.fsdecode(_os.fspath(model))
    reader = _core.TrialReader(_native_path(path), proposal,
                               _core.default_overlap if overlap is None else float(overlap), model_path)
    for native in reader:
        yield SubTrial(native)


def _native_path(path):
    """A path as the system names it (bytes: also a name that is not UTF-8);
    a NUL, which no path can hold, is refused rather than cut at."""
    try:
        system = _os.fsencode(_os.fspath(path))
    except TypeError:
        raise Error("not a path: %r" % (path,)) from None
    if b"\0" in system:
        raise Error("a path cannot hold a NUL character: %r" % (path,))
    return system


def _path_of(session):
    return session._system_path if isinstance(session, Session) else _native_path(session)


def _run(args):
    code, out, err = _core.run([a if isinstance(a, bytes) else str(a) for a in args])
    if code != 0:
        raise Error(err.decode("utf-8", "replace").strip())
    return out


def _read_csv(data, text_columns=()):
    """The command line's CSV as a DataFrame: only empty cells are missing,
    text columns stay text exactly as written ("007" stays "007", "nan" a
    word), and numbers are read to the same bits as they were written."""
    rows = list(_csv.reader(_io.StringIO(data.decode("utf-8"))))
    header, body = (rows[0], rows[1:]) if rows else ([], [])
    text = [c for c in header if c in text_columns]
    if _pd is not None:
        return _pd.read_csv(_io.BytesIO(data), keep_default_na=False, float_precision="round_trip",
                            na_values={c: [""] for c in header if c not in text}, dtype={c: str for c in text})
    columns = []
    for k, name in enumerate(header):
        cells = [r[k] for r in body]
        if name in text:
            columns.append(_np.array(cells, dtype=object))
            continue
        try:
            columns.append(_np.array([float(c) if c != "" else _np.nan for c in cells]))
        except ValueError:
            columns.append(_np.array(cells, dtype=object))
    return _np.rec.fromarrays(columns, names=header) if body else _np.rec.fromarrays([[]] * len(header), names=header)


_TEXT = ("target_id", "target", "rc", "char", "participant", "response", "session")


def read_table(path):
    """Reads a table that `glyphora export` wrote, typed by its sidecar
    (PATH with the extension .json): text columns as text, numbers as numbers.
    A sidecar that cannot be read, or that describes another table (its rows
    and size), raises Error naming it."""
    path = _os.fspath(path)
    if isinstance(path, bytes):
        path = _os.fsdecode(path)
    side = _os.path.splitext(path)[0] + ".json"

    def bad(what):
        return Error("Cannot read the sidecar %s: %s" % (side, what))

    try:
        with _builtins.open(side, encoding="utf-8") as f:
            sidecar = _json.load(f)
    except OSError as e:
        raise bad(e.strerror or str(e)) from None
    except ValueError as e:
        raise bad("not JSON (%s)" % e) from None
    if not isinstance(sidecar, dict):
        raise bad("not a JSON object")
    columns = sidecar.get("columns")
    if not isinstance(columns, list):
        raise bad('"columns" should be a list of columns')
    kinds = {}
    for i, c in enumerate(columns):
        if not isinstance(c, dict) or not isinstance(c.get("name"), str):
            raise bad('"columns"[%d] has no "name"' % i)
        if c.get("type") not in ("text", "integer", "number"):
            raise bad('"columns"[%d] ("%s") has the type %r, not text, integer or number' % (i, c["name"], c.get("type")))
        kinds[c["name"]] = c["type"]
    for field in ("rows", "bytes"):
        if field in sidecar and (not isinstance(sidecar[field], int) or isinstance(sidecar[field], bool)):
            raise bad('"%s" should be a whole number, got %r' % (field, sidecar[field]))
    if "bytes" in sidecar and _os.path.getsize(path) != sidecar["bytes"]:
        raise bad("it describes a table of %d bytes; %s has %d" % (sidecar["bytes"], path, _os.path.getsize(path)))
    sep = "," if path.lower().endswith(".csv") else "\t"
    if _pd is None:
        raise Error("read_table needs pandas")
    numbers = [n for n, t in kinds.items() if t != "text"]
    frame = _pd.read_csv(path, sep=sep, keep_default_na=False, na_values={n: [""] for n in numbers},
                         dtype={n: str for n, t in kinds.items() if t == "text"})
    missing = [n for n in kinds if n not in frame.columns]
    if missing or len(frame.columns) != len(kinds):
        raise bad("its columns are not those of %s (%s)" % (path, ", ".join(missing) or "a column too many"))
    if "rows" in sidecar and len(frame) != sidecar["rows"]:
        raise bad("it describes a table of %d rows; %s has %d" % (sidecar["rows"], path, len(frame)))
    for n, t in kinds.items():
        if t == "number":
            try:
                frame[n] = frame[n].astype(float)
            except ValueError as e:
                raise bad('column "%s" of %s is not all numbers (%s)' % (n, path, e)) from None
    return frame


def _session_for(session, proposal, overlap):
    """The Session to compute from: the one given when it was opened with the
    proposal and overlap asked for (or none is asked for), else the folder
    opened anew with them."""
    if isinstance(session, Session):
        if (proposal is None or proposal == session.proposal) and (overlap is None or overlap == session.overlap):
            return session
        return Session(session._system_path, proposal if proposal is not None else session.proposal,
                       overlap if overlap is not None else session.overlap, session.model)
    return Session(session, proposal if proposal is not None else "default", overlap)


def _columns_frame(columns):
    """(name, values) pairs, values an array or a list of texts, as a table."""
    names = [name for name, _ in columns]
    values = [v if isinstance(v, _np.ndarray) else _np.array(v, dtype=object) for _, v in columns]
    if _pd is not None:
        return _pd.DataFrame(dict(zip(names, values)), columns=names)
    if values and len(values[0]):
        return _np.rec.fromarrays(values, names=names)
    return _np.rec.fromarrays([[]] * len(names), names=names)


def kinematics(session, set="glyphora", level="trial", resolution=None, rc=None, proposal=None,  # noqa: A002
               overlap=None):
    """The table of `glyphora kinematics` for a session (a Session or a path),
    computed from the sub-trials the Session holds; a raw folder is segmented
    as its Session was opened, unless told."""
    native = _session_for(session, proposal, overlap)._native
    return _columns_frame(native.kinematics(set, level, None if resolution is None else str(resolution),
                                            None if rc is None else str(rc)))


def segment(session, proposal=None, overlap=None, trial=None):
    """The table of `glyphora segment`, one row per stroke: a raw folder's
    proposal (by default the one the Session was opened with), a coded
    folder's coding; computed from the sub-trials the Session holds."""
    native = _session_for(session, proposal, overlap)._native
    return _columns_frame(native.segment(None if trial is None else int(trial)))


Agreement = _namedtuple("Agreement", "summary trials")


def agree(a, b, proposal=None, tolerance_ms=None, overlap=None):
    """`glyphora agree A B`: the one-row summary and the per-trial table."""
    with _tempfile.TemporaryDirectory(prefix="glyphora-agree-") as tmp:
        summary, trials = _os.path.join(tmp, "summary.csv"), _os.path.join(tmp, "trials.csv")
        args = ["agree", _path_of(a), _path_of(b), "-o", summary, "--per-trial", trials]
        if proposal is not None:
            args += ["--proposal", proposal]
        if tolerance_ms is not None:
            args += ["--tolerance-ms", tolerance_ms]
        if overlap is not None:
            args += ["--overlap", overlap]
        _run(args)
        with _builtins.open(summary, "rb") as f:
            s = f.read()
        with _builtins.open(trials, "rb") as f:
            t = f.read()
    return Agreement(_read_csv(s, _TEXT), _read_csv(t, _TEXT))

