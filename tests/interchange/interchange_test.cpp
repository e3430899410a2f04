// Import from InkML, SVC and CSV files, and export to InkML: the trace
// syntax, hand-written fixtures of each format, round trips of whole
// folders, and bad input refused before anything is written.

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <functional>
#include <map>
#include <sstream>

#include "commands.hpp"
#include "common/trajectory.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "codedsession/folder.hpp"
#include "interchange/inkml.hpp"
#include "interchange/text_formats.hpp"
#include "tables/table_reader.hpp"
#include "support/failure.hpp"
#include "support/cli_run.hpp"
#include "support/line_ends.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
namespace ic = glyphora::interchange;
using glyphora::testing::failure;
using glyphora::testing::TempDir;
using glyphora::testing::written;

namespace {

using Result = glyphora::testing::CliResult;
const auto run = glyphora::testing::run_cli;

// Every file of a folder. On Windows its lines end with LF here: the tables
// are written with the platform's CR LF, the targets copies kept as given.
std::map<std::string, std::string> contents(const std::string& dir) {
  // Keyed by bare file name, so folders at different paths compare equal, and sorted, because a
  // directory is listed in no particular order.
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string text = glyphora::files::read_file(e.path().string());
#ifdef _WIN32
    std::string lf;
    // Drops a CR only when an LF follows: "a\r\nb\r" becomes "a\nb\r". A CR standing alone is
    // content and must still show up as a difference.
    for (std::size_t i = 0; i < text.size(); ++i)
      if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lf += text[i];
    text = std::move(lf);
#endif
    files[e.path().filename().string()] = std::move(text);
  }
  return files;
}

// Lies in the source tree and is shared by the tests, so they only read it or copy it. One test
// does name its trials.csv as an output, and expects to be refused.
const std::string example = std::string(GLYPHORA_SOURCE_DIR) + "/examples/raw_session";

using Values = std::vector<std::vector<std::optional<double>>>;

}  // namespace

TEST(TraceSyntax, EveryValueFormReadsAsWritten) {
  const auto none = std::nullopt;
  // The number of channels says how many values make up a point. The expected result has one inner
  // list per point, with nullopt for a value given as unknown.
  struct Case {
    const char* text;
    std::size_t channels;
    Values expected;
  };
  // Prefixes are kept per channel. In the third case '1 '2 gives 11 and 22, and the bare 1 2 is
  // again a difference, giving 12 and 24. Then !5 makes only the first channel explicit, so the
  // second adds 6 and reaches 30. In the fourth, the differences 23 and 43 are themselves changed
  // by 7 and -8 to 30 and 35, giving 1178 and 18510; the bare 3 and -5 change them again to 33 and
  // 30, giving 1211 and 18540.
  const std::vector<Case> cases = {
      {"10 20, 11 22", 2, {{10, 20}, {11, 22}}},
      {"  1.5e1\t-2 ,\n0.25 +3  ", 2, {{15, -2}, {0.25, 3}}},
      // A prefix holds until another: first differences, then explicit again.
      {"10 20, '1 '2, 1 2, !5 6", 2, {{10, 20}, {11, 22}, {12, 24}, {5, 30}}},
      // Values side by side, each starting with its prefix or sign.
      {"1125 18432,'23'43,\"7\"-8,3-5", 2, {{1125, 18432}, {1148, 18475}, {1178, 18510}, {1211, 18540}}},
      {"0 0, '1 '1, \"1\"0, 0 0", 2, {{0, 0}, {1, 1}, {3, 2}, {5, 3}}},
      {"4 5, * 6, 7 *", 2, {{4, 5}, {4, 6}, {7, 6}}},
      {"4 ?, 5 6", 2, {{4, none}, {5, 6}}},
      {"1 2 T, 3 4 F", 3, {{1, 2, 1}, {3, 4, 0}}},
      {"", 2, {}},
  };
  // The third argument is the number of optional channels, none here. The last is the trace's
  // name, which error messages start with.
  for (const auto& c : cases) EXPECT_EQ(ic::parse_trace(c.text, c.channels, 0, "t"), c.expected) << c.text;
  // Values of optional (intermittent) channels are read and dropped.
  EXPECT_EQ(ic::parse_trace("1 2 9, 3 4", 2, 1, "t"), (Values{{1, 2}, {3, 4}}));
}

TEST(TraceSyntax, BadTracesNameThePointAndTheValue) {
  // Points and channels count from 1 in the messages. A first difference needs one known value and
  // a second difference needs two, so '1 in the first point and "1 in the second are both refused.
  // In the last case the ? gives its channel no value, and the difference after it has nothing to
  // add to.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1 2, 3", "t, point 2: 1 values for 2 channels"},
      {"1 2 3", "t, point 1: 3 values for 2 channels"},
      {"1 2, 3 x4", "t, point 2: \"x4\" is not a number"},
      {"'1 2", "t, point 1: a difference for channel 1 follows no known value"},
      {"1 2, \"1 2", "t, point 2: a second difference for channel 1 follows fewer than two known values"},
      {"* 2", "t, point 1: \"*\" repeats channel 1's previous value, which is unknown"},
      {"? 2, '1 2", "t, point 2: a difference for channel 1 follows no known value"},
  };
  for (const auto& [text, message] : cases)
    EXPECT_EQ(failure([&] { ic::parse_trace(text, 2, 0, "t"); }), message) << text;
}

TEST(InkmlImport, AHandWrittenDocumentGivesTheExpectedRows) {
  // Positions in millimetres, times in milliseconds on the device's clock,
  // no pressure channel: ink gets pressure 1, the lift between the two
  // traces on paper a row in the air, times start at the first sample.
  const std::string doc = R"(<?xml version="1.0" encoding="UTF-8"?>
<ink xmlns="http://www.w3.org/2003/InkML">
  <traceFormat>
    <channel name="X" type="decimal" units="mm"/>
    <channel name="Y" type="decimal" units="mm"/>
    <channel name="T" type="integer" units="ms"/>
  </traceFormat>
  <annotation type="truth">ab</annotation>
  <traceGroup>
    <trace>10 20 1000, '1 '0 '10</trace>
  </traceGroup>
  <trace>20 20 1030, 21 ?  1040, 22 20 1050</trace>
  <trace type="penUp">30 20 1060</trace>
</ink>)";
  // The options are the sampling rate, absent because the document has a time channel, and the
  // resolution of 10 units per millimetre.
  const auto trials = ic::read_inkml(doc, "doc.inkml", {std::nullopt, 10.0});
  // The trace inside the group and the loose traces after it belong to one trial.
  ASSERT_EQ(trials.size(), 1u);
  const auto& t = trials[0];
  EXPECT_EQ(t.target, "ab");
  // The point "21 ? 1040" has no Y, so it is left out and counted, and the expected rows go from
  // 0.03 straight to 0.05.
  EXPECT_EQ(t.unknown_points, 1u);
  // With 10 units per mm the first X of 10 becomes 100, and '1 makes it 11 mm, so 110. The clock
  // reading 1010 less the first 1000 is 10 ms, so 0.01. The lift row repeats the position and time
  // of the last ink sample with pressure 0. No such row comes before the penUp trace, whose own
  // sample is already in the air.
  const std::vector<ic::Sample> expected = {{100, 200, 1, 0},    {110, 200, 1, 0.01}, {110, 200, 0, 0.01},
                                            {200, 200, 1, 0.03}, {220, 200, 1, 0.05}, {300, 200, 0, 0.06}};
  ASSERT_EQ(t.samples.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_DOUBLE_EQ(t.samples[i].x, expected[i].x) << i;
    EXPECT_DOUBLE_EQ(t.samples[i].y, expected[i].y) << i;
    EXPECT_EQ(t.samples[i].z, expected[i].z) << i;
    // Times come from a subtraction and a change of unit, so they are compared with a tolerance,
    // whereas the pressures must match exactly.
    EXPECT_NEAR(t.samples[i].t, expected[i].t, 1e-12) << i;
  }
  // Without a time channel the sampling rate gives the times.
  const std::string untimed = R"(<ink><trace>1 2, 3 4, 5 6</trace></ink>)";
  // At 100 samples per second the third sample lies 2 / 100 = 0.02 s after the first. Without a
  // trace format the two values of a point are read as X and Y.
  const auto at_100 = ic::read_inkml(untimed, "u.inkml", {100.0, std::nullopt});
  EXPECT_NEAR(at_100[0].samples[2].t, 0.02, 1e-12);
}

TEST(SvcImport, AHandWrittenFileGivesTheExpectedRows) {
  // The first line announces the number of samples. Each sample holds x, y, time in ms, pen
  // status, azimuth, altitude and pressure. One line ends with CR LF, which must read the same as
  // a plain LF.
  const std::string svc = "4\n"
                          "5000 7000 123400 0 1800 500 0\n"
                          "5010 7005 123410 1 1800 500 312\n"
                          "5020 7010 123420 1 1800 500 540\r\n"
                          "5030 7015 123430 0 1800 500 87\n";
  const auto t = ic::read_svc(svc, "u1.svc", false);
  // Where the pen status is 0 the pressure becomes 0 whatever the file says: the last sample
  // carries 87 and still counts as in the air. Times are relative to the first, so 123410 - 123400
  // = 10 ms gives 0.01.
  const std::vector<ic::Sample> expected = {
      {5000, 7000, 0, 0}, {5010, 7005, 312, 0.01}, {5020, 7010, 540, 0.02}, {5030, 7015, 0, 0.03}};
  ASSERT_EQ(t.samples.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(t.samples[i].x, expected[i].x);
    EXPECT_EQ(t.samples[i].y, expected[i].y);
    EXPECT_EQ(t.samples[i].z, expected[i].z);
    EXPECT_NEAR(t.samples[i].t, expected[i].t, 1e-12);
  }
  // The last argument exchanges x and y; sample 1 turns from 5010, 7005 into 7005, 5010.
  const auto swapped = ic::read_svc(svc, "u1.svc", true);
  EXPECT_EQ(swapped.samples[1].x, 7005);
  EXPECT_EQ(swapped.samples[1].y, 5010);
}

TEST(Import, BadInputIsRefusedNamingFileLineAndValueAndWritesNothing) {
  TempDir dir;
  const std::string timed =
      "<ink><traceFormat><channel name=\"X\"/><channel name=\"Y\"/><channel name=\"T\"/></traceFormat>";
  struct Case {
    const char* format;
    const char* name;
    std::string content;
    std::string message;  // what the error must hold after the file's path
  };
  const std::vector<Case> cases = {
      {"inkml", "a.inkml", "<ink><trace>1 2</trace>", ": line 1: not well-formed XML"},
      {"inkml", "b.inkml",
       "<ink>\n<traceFormat><channel name=\"Y\"/><channel name=\"T\"/></traceFormat>\n<trace>1 2</trace></ink>",
       ": the trace format (line 2) has no X channel"},
      {"inkml", "c.inkml", timed + "\n\n<trace>1 2 0, 3 zz 1</trace></ink>",
       ": trace at line 3, point 2: \"zz\" is not a number"},
      {"inkml", "d.inkml", timed + "<trace>1 2 0, 3</trace></ink>", ": trace at line 1, point 2: 1 values for 3 channels"},
      {"inkml", "e.inkml", "<ink><trace>1 2</trace></ink>", ": the trace format has no time channel (T)"},
      // Channels that a point may leave out are never positions.
      {"inkml", "e2.inkml",
       "<ink><traceFormat><intermittentChannels><channel name=\"X\"/><channel name=\"Y\"/></intermittentChannels>"
       "</traceFormat><trace>1 2</trace></ink>",
       ": the trace format (line 1) has no X channel"},
      {"svc", "f.svc", "3\n1 2 3 1 0 0 5\n1 2 4 1 0 0 5\n", ": line 1 announces 3 samples, but the file has 2"},
      {"svc", "g.svc", "1\n1 2 3 1 0 0 five\n", ": line 2: the pressure \"five\" is not a number"},
      {"svc", "h.svc", "1\n1 2 3 1 0 0\n", ": line 2: expecting 7 values"},
      {"csv", "i.csv", "x,y,time\n1,2,3\n", ": the file does not contain the field/s pressure"},
      {"csv", "j.csv", "x,y,pressure,time\n1,2,3,4\n1,2,3,soon\n", ": line 3: the value of column time \"soon\""},
      // Each value in range, but not once times start at the first sample.
      {"csv", "l.csv", "x,y,pressure,time\n1,2,3,1e15\n1,2,3,-1e15\n",
       ": line 3: the time -1000000000000000.0 is -2000000000000000.0 s from the first sample's, beyond"},
      // Lengths need the tablet's resolution; traces do not nest.
      {"inkml", "m.inkml",
       "<ink><traceFormat><channel name=\"X\" units=\"mm\"/><channel name=\"Y\" units=\"mm\"/>"
       "<channel name=\"T\"/></traceFormat><trace>1 2 0</trace></ink>",
       ": the X channel is in mm; give the tablet's resolution with --resolution"},
      {"inkml", "n.inkml", timed + "<trace>1 2 3<trace>4 5 6</trace>, 7 8 9</trace></ink>",
       ": line 1: a trace inside a trace; traces cannot be nested"},
      {"inkml", "o.inkml", timed + "<trace>0x10 2 3</trace></ink>", ": trace at line 1, point 1: \"0x10\" is not a number"},
  };
  for (const auto& c : cases) {
    const std::string good = dir.write("good.svc", "1\n1 2 3 1 0 0 5\n");
    const std::string bad = dir.write(c.name, c.content);
    // Each case has an output folder of its own, so the check that it does not exist cannot be
    // disturbed by another case.
    const std::string out = dir.file(std::string("out-") + c.name);
    // A good file first: nothing of it may be written either.
    const Result r = c.format == std::string("svc") ? run({"import", c.format, good, bad, out})
                                                    : run({"import", c.format, bad, out});
    // Bad content gives exit code 1.
    EXPECT_EQ(r.code, 1) << c.name;
    // The message must follow the bad file's path directly, which in the SVC cases also proves
    // that the good file before it is not the one blamed.
    EXPECT_NE(r.err.find(bad + c.message), std::string::npos) << c.name << ": " << r.err;
    // A path with this marker belongs to the import's own work folder, which means nothing to the
    // user and must not appear in an error.
    EXPECT_EQ(r.err.find(".import-"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
  // Looks through the parent of all the output folders once every case has run, so one leftover
  // from any of the failed imports is enough to fail.
  for (const auto& e : fs::directory_iterator(dir.str()))
    EXPECT_EQ(e.path().filename().string().find(".import-"), std::string::npos) << "a hidden folder stayed";
}

// The fixtures of the README's examples, written by hand from the formats'
// descriptions.
TEST(Import, TheHandWrittenFixturesImportToTheExpectedRows) {
  TempDir dir;
  const std::string data = std::string(GLYPHORA_TEST_DATA) + "/interchange/";
  Result r = run({"import", "inkml", data + "sample.inkml", dir.file("inkml"), "--resolution", "10"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Imported 1 trials (8 samples) from 1 files into " + dir.file("inkml") + "\n");
  // A point that is left out is reported on the error stream only; the import still succeeds with
  // code 0.
  EXPECT_EQ(r.err, "Left out 1 points of " + data + "sample.inkml with an unknown position, pressure or time\n");
  EXPECT_NE(dir.read("inkml/trials.csv").find("\n1,1,to,OK,"), std::string::npos);
  // Rows with pressure 0 are the pen in the air and are kept like the others; together with the
  // ink they make up the 8 samples reported above.
  EXPECT_EQ(dir.read("inkml/trajectory_trial_1_target_1.csv"),
            written("x,y,pressure,time\n100,200,40,0.0\n110,200,45,0.01\n120,210,50,0.02\n130,210,35,0.03\n"
            "130,210,0,0.04\n130,210,0,0.05\n140,200,35,0.06\n150,190,30,0.08\n"));
  // SVC's azimuth and altitude (tenths of a degree) are kept, in degrees.
  ASSERT_EQ(run({"import", "svc", data + "sample.svc", dir.file("svc")}).code, 0);
  EXPECT_EQ(dir.read("svc/trajectory_trial_1_target_1.csv"),
            written("x,y,pressure,time,azimuth,altitude\n5000,7000,0,0.0,180,50\n5010,7005,312,0.01,180,50\n"
            "5020,7010,540,0.02,180,50\n5030,7015,401,0.03,180,50\n5040,7020,0,0.04,180,50\n"));
  // The folder's description must name the additional pen columns, in the same order as they stand
  // in the trajectory file.
  EXPECT_EQ(glyphora::rawsession::read_description(dir.file("svc"))->pen_columns,
            (std::vector<std::string>{"azimuth", "altitude"}));
}

TEST(Import, FilesBecomeTrialsWithTargetsFromTheTargetsFileOrTheirNames) {
  TempDir dir;
  // The file's stem, cat, becomes the target when no targets file is given. Its two samples are 10
  // ms apart, which gives the times 0.0 and 0.01 below.
  const std::string a = dir.write("cat.svc", "2\n1 2 0 1 0 0 5\n3 4 10 1 0 0 6\n");
  const std::string b = dir.write("dog.csv", "t_ms,px,py,p\n100,7,8,1\n110,9,10,0\n");
  Result r = run({"import", "svc", a, dir.file("by-name")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(dir.read("by-name/trials.csv"),
            written("trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n"
            "1,1,cat,OK,,,,trajectory_trial_1_target_1.csv,\n"));
  EXPECT_EQ(dir.read("by-name/trajectory_trial_1_target_1.csv"),
            written("x,y,pressure,time,azimuth,altitude\n1,2,5,0.0,0,0\n3,4,6,0.01,0,0\n"));
  // The mapping names the file's own column for each needed one, and the order in the file does
  // not matter: time comes first there and last in the result. In ms, 100 and 110 become 0.0 and
  // 0.01.
  r = run({"import", "csv", b, dir.file("csv"), "--columns", "x=px,y=py,pressure=p,time=t_ms", "--time-unit", "ms"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(dir.read("csv/trajectory_trial_1_target_1.csv"), written("x,y,pressure,time\n7,8,1,0.0\n9,10,0,0.01\n"));
  const std::string targets = dir.write("targets.csv", "target_id,target\nw1,house\nw2,tree\n");
  // The same input twice makes two trials, paired with the rows of the targets file by position.
  // The second takes w2 and tree instead of the name cat, and w2 also becomes part of its
  // trajectory file's name.
  r = run({"import", "svc", a, a, dir.file("by-file"), "--targets", targets});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(dir.read("by-file/trials.csv").find("2,w2,tree,OK,,,,trajectory_trial_2_target_w2.csv,"),
            std::string::npos);
  // Three inputs against two targets leave the third without one, so the import is refused.
  EXPECT_EQ(run({"import", "svc", a, a, a, dir.file("few"), "--targets", targets}).code, 1);
  // Old Excel files are read through a separate program, whose path must be set before the first
  // import that uses such a file.
  glyphora::tables::set_xls_reader_program(GLYPHORA_XLS_READER);
  r = run({"import", "svc", a, dir.file("xls"), "--targets", std::string(GLYPHORA_TEST_DATA) + "/targets/list.xls"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(dir.read("xls/trials.csv").find("\n1,17,cat,OK,"), std::string::npos);
  // An existing folder with files is never written into.
  dir.write("full/keep.txt", "mine");
  r = run({"import", "svc", a, dir.file("full")});
  EXPECT_EQ(r.code, 1);
  // The folder must hold exactly what it held before: the old file unchanged and nothing added.
  EXPECT_EQ(contents(dir.file("full")), (std::map<std::string, std::string>{{"keep.txt", "mine"}}));
}

TEST(InkmlExport, RawAndCodedFoldersComeBackByImport) {
  TempDir dir;
  // Raw: the whole folder comes back byte for byte.
  ASSERT_EQ(run({"export-inkml", example, "-o", dir.file("raw.inkml")}).code, 0);
  ASSERT_EQ(run({"import", "inkml", dir.file("raw.inkml"), dir.file("raw")}).code, 0);
  EXPECT_EQ(contents(dir.file("raw")), contents(example));
  // Coded: one trace group per sub-trial with its characters' letters; the
  // samples come back in stroke order.
  ASSERT_EQ(run({"autocode", example, dir.file("coded"), "--response", "target"}).code, 0);
  // Only trial 3 is exported, so the document holds a single trial.
  ASSERT_EQ(run({"export-inkml", dir.file("coded"), "--trial", "3", "-o", dir.file("coded.inkml")}).code, 0);
  const std::string doc = dir.read("coded.inkml");
  EXPECT_NE(doc.find("<annotation type=\"character\">p</annotation>"), std::string::npos);
  EXPECT_NE(doc.find("<annotation type=\"response\">pen</annotation>"), std::string::npos);
  ASSERT_EQ(run({"import", "inkml", dir.file("coded.inkml"), dir.file("back")}).code, 0);
  // On import the trial is renumbered to 1 but keeps its target id 3, hence the different file
  // names. The loaded points are compared, not the bytes of the files.
  EXPECT_EQ(glyphora::trajectory::load_trajectory(dir.file("back/trajectory_trial_1_target_3.csv")),
            glyphora::trajectory::load_trajectory(dir.file("coded/trajectory_trial_3_target_3.csv")));
  // The document is well-formed: it reads back.
  EXPECT_EQ(ic::read_inkml(doc, "coded.inkml", {}).size(), 1u);
}

TEST(InkmlExport, RefusesSessionFilesMissingTrialsAndOtherFolders) {
  TempDir dir;
  // Read beforehand, because the refused export must leave this file exactly as it is.
  const std::string trials_before = glyphora::files::read_file(example + "/trials.csv");
  Result r = run({"export-inkml", example, "-o", example + "/trials.csv"});
  // An output path that would overwrite part of the session gives code 2, while a missing trial or
  // a folder that is no session gives 1.
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(glyphora::files::read_file(example + "/trials.csv"), trials_before);
  r = run({"export-inkml", example, "--trial", "99", "-o", dir.file("x.inkml")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "No trial 99 in " + example + "\n");
  EXPECT_FALSE(fs::exists(dir.file("x.inkml")));
  // The temporary folder is still empty here, as the export before it wrote nothing, so it does
  // not count as a session.
  EXPECT_EQ(run({"export-inkml", dir.str(), "-o", dir.file("y.inkml")}).code, 1);
}

TEST(Import, EachChannelHasItsOwnUnitAndByteOrderMarksAreNoValue) {
  TempDir dir;
  // With 10 units per mm, X of 1 mm becomes 10, while Y of 2 cm is 20 mm and becomes 200. The time
  // channel names no unit and is read as seconds, so 0 and 1 stay 0.0 and 1.0.
  const std::string doc = dir.write(
      "units.inkml",
      "<ink><traceFormat><channel name=\"X\" units=\"mm\"/><channel name=\"Y\" units=\"cm\"/>"
      "<channel name=\"T\"/></traceFormat><trace>1 2 0, 3 4 1</trace></ink>");
  Result r = run({"import", "inkml", doc, dir.file("inkml"), "--resolution", "10"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(dir.read("inkml/trajectory_trial_1_target_1.csv"), written("x,y,pressure,time\n10,200,1,0.0\n30,400,1,1.0\n"));
  // The literal is split after the mark because a hex escape takes every hex digit that follows,
  // and the 1 would become part of \xBF. If the mark were not skipped, the sample count on the
  // first line would not read as a number.
  const std::string svc = dir.write("bom.svc", "\xEF\xBB\xBF" "1\n1 2 0 1 0 0 5\n");
  r = run({"import", "svc", svc, dir.file("svc")});
  EXPECT_EQ(r.code, 0) << r.err;
}

TEST(Import, RefusesInputsThatAreNoFilesAndTargetsThatCannotBeUsed) {
  TempDir dir;
  Result r;
#ifndef _WIN32  // Windows has no FIFOs in its file system
  // Opening a FIFO for reading normally waits until something opens it for writing, which nothing
  // does here. The command must therefore look at the kind of file first, or the test would hang.
  const std::string fifo = dir.file("stream.inkml");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  r = run({"import", "inkml", fifo, dir.file("a")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Cannot import " + fifo + ": it is not a regular file (a device, a FIFO or a socket)\n");
#endif
  const std::string svc = dir.write("w.svc", "1\n1 2 0 1 0 0 5\n");
  struct Case {
    std::string targets, message;
  };
  // Rows count the header as row 1, so target 1 is in row 2. Ids must be unique and free of path
  // parts because they are built into trajectory file names: "../x" would lead out of the folder.
  for (const Case& c : std::vector<Case>{
           {"target_id,target\none,a\none,again\n",
            ", target 2 (row 3): the target_id \"one\" is used again (first in row 2); every target needs its own"},
           {"target_id,target\n../x,a\n", ", target 1 (row 2): the target_id \"../x\" cannot be part of a file name"},
       }) {
    const std::string targets = dir.write("targets.csv", c.targets);
    r = run({"import", "svc", svc, dir.file("b"), "--targets", targets});
    EXPECT_EQ(r.code, 1);
    // rfind with start 0 can match only at the very beginning, so this checks that the error
    // starts with the targets file's path followed by the message.
    EXPECT_EQ(r.err.rfind(targets + c.message, 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("b")));
  }
}

// Every field of the index and both targets copies come back, also the
// values that a careless reader would trim.
TEST(InkmlExport, ARawFolderComesBackByteForByteWithItsOddValues) {
  TempDir dir;
  // The edits below are made on a copy, as the example folder itself is used by other tests.
  fs::copy(example, dir.file("raw"));
  std::string index = dir.read("raw/trials.csv");
  // 12 is the length of the searched text with its line break, and 14 in the next replacement. If
  // a row is not found, replace throws on the npos position instead of letting the test run on
  // unchanged data.
  index.replace(index.find("\n1,1,cat,OK,"), 12, "\n1,1, cat ,OK,");
  index.replace(index.find("\n2,2,house,OK,"), 14, "\n2,2,house, OK,");
  // The + 1 steps over the line break that the match begins with; without it the search would find
  // that one and not the end of this row. The 2.5 then goes into the row's last field.
  const std::size_t end = index.find('\n', index.find("\n2,2,house, OK,") + 1);
  index.insert(end, "2.5");
  glyphora::files::replace_file(dir.file("raw/trials.csv"), index);
  std::string copy = dir.read("raw/Original_targets_file_copy.csv");
  // Adds a row for a target that no trial uses, with a line end of its own, so the copy can only
  // come back whole if it is carried as text and not rebuilt from the trials.
  copy += "99,never written,\r\n";
  glyphora::files::replace_file(dir.file("raw/Original_targets_file_copy.csv"), copy);
  // Shows first that the odd values are accepted in a raw folder, so that a later difference
  // points to the export or the import.
  ASSERT_EQ(run({"validate-raw", dir.file("raw")}).code, 0);
  ASSERT_EQ(run({"export-inkml", dir.file("raw"), "-o", dir.file("raw.inkml")}).code, 0);
  const Result r = run({"import", "inkml", dir.file("raw.inkml"), dir.file("back")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(contents(dir.file("back")), contents(dir.file("raw")));
}
