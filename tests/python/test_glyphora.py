"""The Python module on the example session: its tables equal the exported
ones and the command line's, errors carry the command line's messages."""

import io
import json
import os
import shutil
import subprocess

import numpy as np
import pytest

import glyphora

pd = pytest.importorskip("pandas")

SOURCE = os.environ["GLYPHORA_SOURCE_DIR"]
TOOL = os.environ["GLYPHORA_TOOL"]
TABLES = ["samples", "strokes", "characters", "trials"]


@pytest.fixture(scope="module")
def folders(tmp_path_factory):
    """The example session with a description (participant P07, 40 units a
    millimetre), and its coding by autocode."""
    tmp = tmp_path_factory.mktemp("sessions")
    raw = tmp / "s01"
    shutil.copytree(os.path.join(SOURCE, "examples", "raw_session"), raw)
    (raw / "session.json").write_text(json.dumps({
        "format": "glyphora session description", "version": 1, "program": "test",
        "tablet": {"name": "Test tablet", "units_per_mm": {"x": 40.0, "y": 40.0}},
        "participant": {"id": "P07"}}))
    coded = tmp / "coded"
    subprocess.run([TOOL, "autocode", str(raw), str(coded), "--response", "target"], check=True,
                   capture_output=True)
    return raw, coded


def tool(*args):
    return subprocess.run([TOOL, *map(str, args)], check=True, capture_output=True).stdout


@pytest.mark.parametrize("table", TABLES)
@pytest.mark.parametrize("which", ["raw", "coded"])
def test_tables_equal_the_exported_ones(folders, tmp_path, table, which):
    folder = folders[0] if which == "raw" else folders[1]
    out = tmp_path / (table + ".tsv")
    tool("export", folder, "--table", table, "-o", out)
    exported = glyphora.read_table(out)
    frame = getattr(glyphora.open(folder), table)()
    assert list(frame.columns) == list(exported.columns)
    assert len(frame) == len(exported) > 0
    for name in frame.columns:
        mine, theirs = frame[name], exported[name]
        if isinstance(mine.dtype, pd.CategoricalDtype):
            assert (mine.astype(str) == theirs).all(), name
        elif mine.dtype.kind == "f":
            # The file rounds seconds to the microsecond and millimetres to 0.1 um.
            np.testing.assert_allclose(mine, theirs, rtol=0, atol=1e-4, equal_nan=True, err_msg=name)
        else:
            assert (mine.to_numpy() == theirs.to_numpy()).all(), name


def test_a_session_knows_its_participant_units_and_kind(folders):
    raw, coded = folders
    s = glyphora.open(raw)
    assert not s.coded and glyphora.open(coded).coded
    assert s.participant == "P07"
    assert s.units_per_mm == (40.0, 40.0)
    samples = s.samples()
    assert samples.x_mm.iloc[0] == samples.x.iloc[0] / 40
    assert s.units()["x_mm"] == "mm" and s.units()["time"] == "s"
    # The characters of the coded folder carry the response's letters.
    chars = glyphora.open(coded).characters()
    assert "".join(chars[chars.trial_id == 1].char.astype(str)) == "cat"


def test_command_line_tables(folders, tmp_path):
    raw, coded = folders
    for level in ["trial", "character", "stroke"]:
        mine = glyphora.kinematics(glyphora.open(coded), level=level)
        texts = [c for c in mine.columns if mine[c].dtype == object]  # identifiers as text
        theirs = pd.read_csv(io.BytesIO(tool("kinematics", coded, "--level", level)), keep_default_na=False,
                             na_values={c: [""] for c in mine.columns if c not in texts},
                             dtype={c: str for c in texts}, float_precision="round_trip")
        pd.testing.assert_frame_equal(mine, theirs)
    seg = glyphora.segment(raw, proposal="letters")
    assert len(seg) == len(tool("segment", raw, "--proposal", "letters").splitlines()) - 1
    summary, trials = glyphora.agree(coded, raw, proposal="default")
    assert len(summary) == 1 and len(trials) == 11
    assert "f1" in " ".join(summary.columns).lower()


def test_kinematics_and_segments_of_a_session_come_from_what_it_holds(folders, tmp_path):
    """Computed from the sub-trials the Session read: the folder is not read
    again, and the tables are the command line's, typed."""
    raw = tmp_path / "raw"
    shutil.copytree(folders[0], raw)
    cli = {"kinematics": tool("kinematics", raw, "--level", "stroke"),
           "segment": tool("segment", raw, "--proposal", "letters"),
           "segment 3": tool("segment", raw, "--proposal", "letters", "--trial", "3")}
    session = glyphora.open(raw, "letters")
    shutil.rmtree(raw)
    mine = {"kinematics": glyphora.kinematics(session, level="stroke"), "segment": glyphora.segment(session),
            "segment 3": glyphora.segment(session, trial=3)}
    assert [c for c in mine["kinematics"].columns if mine["kinematics"][c].dtype == object] == \
        ["participant", "target_id", "target", "rc"]
    for name, table in mine.items():
        texts = [c for c in table.columns if table[c].dtype == object]
        theirs = pd.read_csv(io.BytesIO(cli[name]), keep_default_na=False, float_precision="round_trip",
                             na_values={c: [""] for c in table.columns if c not in texts}, dtype={c: str for c in texts})
        pd.testing.assert_frame_equal(table, theirs)
    with pytest.raises(glyphora.Error, match="No trial 99"):
        glyphora.segment(session, trial=99)


def test_a_session_opened_with_a_letters_model_proposes_by_it(folders, tmp_path):
    raw, model = tmp_path / "raw", tmp_path / "model.json"
    shutil.copytree(folders[0], raw)
    tool("autocode", raw, tmp_path / "coded", "--proposal", "letters", "--response", "target")
    tool("learn", tmp_path / "coded", "-o", model, "--rounds", "10")
    session = glyphora.open(raw, model=model)
    assert session.proposal == "letters"
    mine = glyphora.segment(session)
    theirs = pd.read_csv(io.BytesIO(tool("segment", raw, "--model", model)), float_precision="round_trip")
    pd.testing.assert_frame_equal(mine, theirs)
    (tmp_path / "bad.json").write_text("{")
    with pytest.raises(glyphora.Error, match="Cannot read the letters model"):
        glyphora.open(raw, model=tmp_path / "bad.json")


@pytest.mark.parametrize("call, message", [
    (lambda d: glyphora.open(d / "none"), "Invalid directory"),
    (lambda d: glyphora.open(d, proposal="cursive"), "proposal must be default or letters"),
    (lambda d: glyphora.kinematics(d, set="other"), "--set"),
    (lambda d: glyphora.agree(d, d), "is not a coded session folder"),
])
def test_errors_carry_the_command_lines_messages(folders, call, message):
    with pytest.raises(glyphora.Error, match=message):
        call(folders[0])


def test_without_pandas_tables_are_record_arrays(folders, monkeypatch):
    frame = glyphora.open(folders[0]).strokes()
    monkeypatch.setattr(glyphora, "_pd", None)
    records = glyphora.open(folders[0]).strokes()
    assert isinstance(records, np.recarray)
    assert list(records.dtype.names) == list(frame.columns)
    assert (records.stroke == frame.stroke.to_numpy()).all()
    assert list(records.session[:2]) == ["s01", "s01"]


def test_samples_carry_the_pen_columns_a_recording_has(tmp_path):
    raw = tmp_path / "pen"
    shutil.copytree(os.path.join(SOURCE, "examples", "raw_session"), raw)
    for path in raw.glob("trajectory_*.csv"):
        lines = path.read_text().splitlines()
        rows = [lines[0] + ",azimuth,altitude,buttons"]
        rows += [f"{line},{i % 360}.5,45,{i % 2 or ''}" for i, line in enumerate(lines[1:], start=1)]
        path.write_text("\n".join(rows) + "\n")
    samples = glyphora.open(raw).samples()
    assert list(samples.columns[-3:]) == ["azimuth", "altitude", "buttons"]
    first = samples.iloc[0]
    assert (first["azimuth"], first["altitude"], first["buttons"]) == (1.5, 45, 1)
    assert np.isnan(samples.iloc[1]["buttons"])


def _exported(folders, tmp_path):
    out = tmp_path / "trials.tsv"
    tool("export", folders[1], "--table", "trials", "-o", out)
    return out, tmp_path / "trials.json"


@pytest.mark.parametrize("change, message", [
    (lambda s: "{", "not JSON"),
    (lambda s: "[]", "not a JSON object"),
    (lambda s: json.dumps({**s, "columns": 3}), '"columns" should be a list'),
    (lambda s: json.dumps({**s, "columns": [{"type": "text"}]}), r'"columns"\[0\] has no "name"'),
    (lambda s: json.dumps({**s, "columns": [{**s["columns"][0], "type": "date"}] + s["columns"][1:]}),
     "has the type 'date'"),
    (lambda s: json.dumps({**s, "rows": "many"}), '"rows" should be a whole number'),
    (lambda s: json.dumps({**s, "columns": s["columns"][:-1]}), "its columns are not those"),
])
def test_a_malformed_sidecar_raises_naming_it(folders, tmp_path, change, message):
    out, side = _exported(folders, tmp_path)
    side.write_text(change(json.loads(side.read_text())))
    with pytest.raises(glyphora.Error, match="Cannot read the sidecar .*trials.json: .*" + message):
        glyphora.read_table(out)


def test_a_sidecar_beside_another_table_is_refused(folders, tmp_path):
    """What a kill between the two renames would leave: the new sidecar
    beside the old table, told apart by rows and size."""
    out, side = _exported(folders, tmp_path)
    assert json.loads(side.read_text())["bytes"] == out.stat().st_size
    lines = out.read_bytes().splitlines(keepends=True)
    out.write_bytes(b"".join(lines[:-1]))
    with pytest.raises(glyphora.Error, match="describes a table of"):
        glyphora.read_table(out)
    side.write_text(json.dumps({k: v for k, v in json.loads(side.read_text()).items() if k != "bytes"}))
    with pytest.raises(glyphora.Error, match="rows"):
        glyphora.read_table(out)
    (tmp_path / "trials.json").unlink()
    with pytest.raises(glyphora.Error, match="Cannot read the sidecar"):
        glyphora.read_table(out)


def test_identifiers_stay_as_written_and_numbers_keep_their_bits(tmp_path):
    raw = tmp_path / "odd"
    shutil.copytree(os.path.join(SOURCE, "examples", "raw_session"), raw)
    lines = (raw / "trials.csv").read_text().splitlines(keepends=True)
    for i, (target_id, target) in enumerate([("001", "cat"), ("007", "nan"), ("1e2", "NA"), ("010", "null")], 1):
        cells = lines[i].split(",")
        cells[1], cells[2] = target_id, target
        lines[i] = ",".join(cells)
    (raw / "trials.csv").write_text("".join(lines))
    mine = glyphora.kinematics(raw)
    assert list(mine["target_id"][:4]) == ["001", "007", "1e2", "010"]
    assert list(mine["target"][:4]) == ["cat", "nan", "NA", "null"]
    import csv
    cli = list(csv.DictReader(io.StringIO(tool("kinematics", raw).decode())))
    for name in mine.columns:
        if mine[name].dtype.kind == "f":
            written = [float(r[name]) if r[name] != "" else None for r in cli]
            got = [None if np.isnan(v) else v for v in mine[name]]
            assert got == written, name


def test_a_trial_that_cannot_be_read_raises_and_nothing_goes_to_stdout(folders, tmp_path, capfd):
    coded = tmp_path / "coded"
    shutil.copytree(folders[1], coded)
    strokes = (coded / "strokes.csv").read_text().splitlines(keepends=True)
    (coded / "strokes.csv").write_text("".join(line for line in strokes if not line.startswith("2,")))
    with pytest.raises(glyphora.Error, match=r"is inconsistent \(1 problem\), first: .*trial 2 \(sub-trial 1\)"):
        glyphora.open(coded)
    assert capfd.readouterr().out == ""


def test_commands_run_at_once_in_threads(folders):
    """Each call has its own diagnostics: threads neither crash nor mix."""
    import concurrent.futures
    expected = glyphora.kinematics(folders[0])
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        results = list(pool.map(lambda _: glyphora.kinematics(folders[0]), range(40)))
    for r in results:
        pd.testing.assert_frame_equal(r, expected)


def test_paths_of_every_kind(tmp_path):
    """str, bytes and os.PathLike; a folder whose name is not UTF-8; a NUL
    refused, never cut at."""
    import pathlib
    odd = os.fsencode(str(tmp_path)) + b"/sess\xff"
    shutil.copytree(os.path.join(SOURCE, "examples", "raw_session"), os.fsdecode(odd))
    for path in [odd, os.fsdecode(odd), pathlib.Path(os.fsdecode(odd))]:
        s = glyphora.open(path)
        assert len(s.trials()) == 11
        assert len(glyphora.kinematics(s)) == 11 and len(glyphora.kinematics(path)) == 11
    for bad in [os.fsdecode(odd) + "\0/other", b"sess\0", 7, odd + b"/missing\xfe"]:
        with pytest.raises(glyphora.Error):
            glyphora.open(bad)


def test_a_session_opened_with_a_proposal_measures_by_it(folders, tmp_path):
    """A raw folder's Session keeps its proposal and overlap: its tables and
    its kinematics are those of the command line given the same."""
    raw = tmp_path / "raw"
    shutil.copytree(folders[0], raw)
    # Trial 1 written for a one-letter target: the letters proposal makes one
    # character of what the default makes several.
    index = (raw / "trials.csv").read_text().splitlines(keepends=True)
    cells = index[1].split(",")
    cells[2] = "x"
    index[1] = ",".join(cells)
    (raw / "trials.csv").write_text("".join(index))
    counts = {}
    for proposal, overlap in [("default", None), ("letters", None), ("default", 0.9)]:
        session = glyphora.open(raw, proposal, overlap)
        words = ["--proposal", proposal] + (["--overlap", overlap] if overlap else [])
        cli = tool("kinematics", raw, "--level", "character", *words).decode()
        counts[(proposal, overlap)] = len(glyphora.kinematics(session, level="character"))
        assert counts[(proposal, overlap)] == cli.count("\n") - 1
        exported = tool("export", raw, "--table", "characters", *words).decode()
        assert len(session.characters()) == exported.count("\n") - 1
    assert counts[("letters", None)] < counts[("default", None)]
    with pytest.raises(glyphora.Error, match="overlap"):
        glyphora.open(raw, "default", 1.5)


def test_samples_take_at_most_60_bytes_a_sample(folders, tmp_path):
    """Identifiers as 32-bit, on_paper as booleans, texts as one-byte codes:
    without millimetre columns a sample takes 60 bytes; the values are those
    the command line writes."""
    raw = tmp_path / "plain"
    shutil.copytree(os.path.join(SOURCE, "examples", "raw_session"), raw)
    samples = glyphora.open(raw).samples()
    # A column's bytes a row (a category's its code's); the category lists are not per sample.
    per_row = sum(c.cat.codes.dtype.itemsize if isinstance(c.dtype, pd.CategoricalDtype) else c.dtype.itemsize
                  for _, c in samples.items())
    assert per_row <= 60
    assert samples.trial_id.dtype == np.int32 and samples.on_paper.dtype == bool
    out = tmp_path / "samples.tsv"
    tool("export", raw, "--table", "samples", "-o", out)
    written = glyphora.read_table(out)
    assert (samples.on_paper.to_numpy() == written.on_paper.to_numpy()).all()
    assert (samples.sample_num.to_numpy() == written.sample_num.to_numpy()).all()


@pytest.mark.parametrize("which", ["raw", "coded"])
def test_iter_trials_gives_the_session_one_sub_trial_at_a_time(folders, which):
    """The sub-trials one at a time, in index order: together their rows are
    the Session's tables; a loop left early stops the reading."""
    folder = folders[0] if which == "raw" else folders[1]
    session = glyphora.open(folder)
    parts = list(glyphora.iter_trials(folder))
    assert [(t.trial_id, t.sub_trial_num) for t in parts] == \
        list(session.trials()[["trial_id", "sub_trial_num"]].itertuples(index=False, name=None))
    for table in ("samples", "characters"):
        whole = getattr(session, table)()
        joined = pd.concat([getattr(t, table)() for t in parts], ignore_index=True)
        for name in whole.columns:
            assert (whole[name].astype(str).to_numpy() == joined[name].astype(str).to_numpy()).all(), (table, name)
    assert sum(len(t) for t in parts) == len(session.samples())
    assert parts[0].target == session.trials().target[0]
    for t in glyphora.iter_trials(folder):
        break  # the reader's thread ends with the loop's iterator


def test_iter_trials_raises_the_folders_error_after_what_it_could_read(tmp_path):
    raw = tmp_path / "raw"
    shutil.copytree(os.path.join(SOURCE, "examples", "raw_session"), raw)
    index = (raw / "trials.csv").read_text().splitlines(keepends=True)
    (raw / "trials.csv").write_text("".join(index[:3]) + index[3].replace(",OK,", ",OK,", 1).replace(
        index[3].split(",")[7], "missing.csv") + "".join(index[4:]))
    read = []
    with pytest.raises(glyphora.Error, match="missing.csv"):
        for t in glyphora.iter_trials(raw):
            read.append(t.trial_id)
    assert read == [1, 2]
