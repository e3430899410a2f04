// `glyphora export`: tidy tables of raw and coded folders, their sidecars,
// and what it refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "common/files.hpp"
#include "rawsession/description.hpp"
#include "support/cli_run.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using glyphora::testing::run_cli;

namespace {

std::vector<std::vector<std::string>> rows_of(const std::string& text, char delimiter = '\t') {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    rows.emplace_back();
    std::string cell;
    std::istringstream cells(line);
    while (std::getline(cells, cell, delimiter)) rows.back().push_back(cell);
    if (!line.empty() && line.back() == delimiter) rows.back().emplace_back();
  }
  return rows;
}

std::size_t column(const std::vector<std::string>& header, const std::string& name) {
  return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
}

// The example session, with a description giving its participant and 40
// tablet units a millimetre.
std::string example_with_units(const glyphora::testing::TempDir& dir) {
  const fs::path raw = dir.file("s01");
  fs::copy(GLYPHORA_SOURCE_DIR "/examples/raw_session", raw, fs::copy_options::recursive);
  glyphora::rawsession::SessionDescription d;
  d.program = "glyphora test";
  d.tablet_name = "Test tablet";
  d.units_per_mm_x = d.units_per_mm_y = 40.0;
  d.participant.id = "P07";
  glyphora::rawsession::write_description(raw.string(), d);
  return raw.string();
}

}  // namespace

// Each table has one row per unit, the identifiers as columns, millimetres
// beside tablet units, and a sidecar that says what the columns are.
TEST(Export, EachTableHasOneRowPerUnitWithIdentifiersUnitsAndASidecar) {
  glyphora::testing::TempDir dir;
  const std::string raw = example_with_units(dir);
  const std::string out = dir.file("samples.tsv");
  auto r = run_cli({"export", raw, "--table", "samples", "-o", out});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto samples = rows_of(glyphora::files::read_file(out));
  const auto& h = samples[0];
  EXPECT_EQ(std::vector<std::string>(h.begin(), h.begin() + 5),
            (std::vector<std::string>{"block", "session", "participant", "trial_id", "sub_trial_num"}));
  // Every sample of every trajectory file, in order.
  std::size_t expected = 0;
  for (const auto& e : fs::directory_iterator(raw))
    if (e.path().filename().string().rfind("trajectory_", 0) == 0) {
      const std::string text = glyphora::files::read_file(e.path().string());
      expected += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
    }
  EXPECT_EQ(samples.size() - 1, expected);
  const auto& first = samples[1];
  EXPECT_EQ(first[column(h, "session")], "s01");
  EXPECT_EQ(first[column(h, "participant")], "P07");
  EXPECT_EQ(first[column(h, "x")], "350");
  EXPECT_EQ(first[column(h, "x_mm")], "8.75");
  EXPECT_EQ(first[column(h, "time")], "0.0058");
  EXPECT_EQ(first[column(h, "sample_num")], "1");
  const std::string sidecar = glyphora::files::read_file(dir.file("samples.json"));
  for (const char* part : {"\"table\": \"samples\"", "\"rows\": " , "\"name\": \"x_mm\"", "\"unit\": \"mm\"",
                           "\"median\": 200.0", "\"units_per_mm_x\": 40.0", "\"id\": \"P07\"",
                           "\"command\": \"glyphora export "})
    EXPECT_NE(sidecar.find(part), std::string::npos) << part;

  // Strokes are those `segment` proposes; durations carry no binary noise.
  r = run_cli({"export", raw, "--table", "strokes"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto strokes = rows_of(r.out);
  const auto segment = run_cli({"segment", raw});
  EXPECT_EQ(strokes.size(), rows_of(segment.out, ',').size());
  EXPECT_EQ(strokes[1][column(strokes[0], "duration")], "0.0587");
  EXPECT_FALSE(fs::exists(dir.file("s01.json"))) << "no sidecar for standard output";

  // Trials as CSV, from the file name; one row per trial with samples.
  const std::string csv = dir.file("trials.csv");
  ASSERT_EQ(run_cli({"export", raw, "--table", "trials", "-o", csv}).code, 0);
  const auto trials = rows_of(glyphora::files::read_file(csv), ',');
  EXPECT_EQ(trials.size(), 12u);
  EXPECT_EQ(trials[1][column(trials[0], "target")], "cat");
  const auto slash = rows_of(run_cli({"export", raw + "/", "--table", "trials"}).out);
  EXPECT_EQ(slash[1][column(slash[0], "session")], "s01");  // the folder's name, also given with a slash

  // A text holding the delimiter is quoted, in both forms.
  const std::string index = raw + "/trials.csv";
  std::string text = glyphora::files::read_file(index);
  text.replace(text.find(",cat,"), 5, ",\"c,a\tt\",");
  glyphora::files::replace_file(index, text);
  for (const std::string name : {"q.tsv", "q.csv"}) {
    ASSERT_EQ(run_cli({"export", raw, "--table", "trials", "-o", dir.file(name)}).code, 0) << name;
    EXPECT_NE(glyphora::files::read_file(dir.file(name)).find("\"c,a\tt\""), std::string::npos) << name;
  }
}

// A coded folder gives the coder's characters, with the response's letters,
// over the same samples as the raw folder (its files keep times to the
// millisecond).
TEST(Export, ACodedFolderGivesTheCodersCharactersOverTheSameSamples) {
  glyphora::testing::TempDir dir;
  const std::string raw = example_with_units(dir), coded = dir.file("coded");
  ASSERT_EQ(run_cli({"autocode", raw, coded, "--response", "target"}).code, 0);
  auto r = run_cli({"export", coded, "--table", "characters"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto chars = rows_of(r.out);
  EXPECT_EQ(chars[1][column(chars[0], "char")], "c");
  EXPECT_EQ(chars[2][column(chars[0], "char")], "a");
  EXPECT_EQ(chars[1][column(chars[0], "participant")], "P07");  // the description is copied at coding
  const auto raw_samples = rows_of(run_cli({"export", raw, "--table", "samples"}).out);
  const auto coded_samples = rows_of(run_cli({"export", coded, "--table", "samples"}).out);
  ASSERT_EQ(raw_samples.size(), coded_samples.size());
  for (const char* name : {"trial_id", "x", "y", "pressure", "on_paper"})
    for (std::size_t i = 1; i < raw_samples.size(); i += 97)
      EXPECT_EQ(raw_samples[i][column(raw_samples[0], name)], coded_samples[i][column(coded_samples[0], name)])
          << name << " row " << i;
  // Two folders are two blocks.
  const auto both = rows_of(run_cli({"export", raw, coded, "--table", "trials"}).out);
  EXPECT_EQ(both.back()[0], "2");
  EXPECT_EQ(both.back()[column(both[0], "session")], "coded");
}

// Bad options and folders get a message and leave nothing behind; an
// export never writes over a file of its sessions.
TEST(Export, RefusesBadInputAndLeavesNothingBehind) {
  glyphora::testing::TempDir dir;
  const std::string raw = example_with_units(dir);
  const std::string index = raw + "/trials.csv", before = glyphora::files::read_file(index);
  const std::string out = dir.file("out.tsv");
  const struct {
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {{"export", raw, "--table", "words"}, 2, "--table"},
      {{"export", raw}, 2, "--table"},
      {{"export", dir.file("none"), "--table", "trials", "-o", out}, 1, "none"},
      {{"export", raw, "--table", "trials", "-o", index}, 2, "a file of the session"},
      {{"export", raw, "--table", "trials", "-o", out, "--sidecar", raw + "/session.json"}, 2, "a file of the session"},
      {{"export", raw, "--table", "trials", "-o", dir.file("t.json")}, 2, "sidecar"},
  };
  for (const auto& c : cases) {
    const auto r = run_cli(c.args);
    EXPECT_EQ(r.code, c.code) << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(glyphora::files::read_file(index), before);
  // A trajectory file that cannot be read, after good ones: the message
  // names it, and neither the table nor its sidecar nor a temporary file stays.
  glyphora::files::replace_file(raw + "/trajectory_trial_5_target_5.csv", "x,y,pressure,time\n1,2,3\n");
  const auto r = run_cli({"export", raw, "--table", "samples", "-o", out});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("trajectory_trial_5_target_5.csv"), std::string::npos) << r.err;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.str())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"s01"});
}

// A recording with the pen's orientation and buttons after the four
// columns: every command reads it as it reads any folder, and the samples
// table carries the pen columns (empty cells for a session without them).
TEST(Export, PenColumnsPassEveryReaderAndReachTheSamplesTable) {
  glyphora::testing::TempDir dir;
  const std::string raw = example_with_units(dir);
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(raw)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("trajectory_")) continue;
    std::istringstream in(glyphora::files::read_file(entry.path().string()));
    std::string out, line;
    for (std::size_t i = 0; std::getline(in, line); ++i)
      out += line + (i == 0 ? ",azimuth,altitude,buttons" : "," + std::to_string(i % 360) + ".5,45," + (i % 2 ? "1" : "")) + "\n";
    glyphora::files::replace_file(entry.path().string(), out);
    ++files;
  }
  ASSERT_GT(files, 5u);
  const std::string coded = dir.file("coded");
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"validate-raw", raw, "--quality"},
           {"segment", raw},
           {"kinematics", raw},
           {"autocode", raw, coded},
           {"kinematics", coded},
           {"export-inkml", raw, "-o", dir.file("s.inkml")},
           {"render", raw, "--trial", "1", "-o", dir.file("t.svg")},
           {"report", raw, "-o", dir.file("r.html")}}) {
    const auto r = run_cli(args);
    EXPECT_EQ(r.code, 0) << args[0] << ": " << r.err;
  }
  const auto r = run_cli({"export", raw, "--table", "samples", "-o", dir.file("samples.tsv")});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto rows = rows_of(glyphora::files::read_file(dir.file("samples.tsv")));
  const auto& header = rows.at(0);
  ASSERT_EQ(std::vector<std::string>(header.end() - 3, header.end()),
            (std::vector<std::string>{"azimuth", "altitude", "buttons"}));
  EXPECT_EQ(std::vector<std::string>(rows.at(1).end() - 3, rows.at(1).end()),
            (std::vector<std::string>{"1.5", "45", "1"}));
  EXPECT_EQ(rows.at(2).back(), "");  // an empty cell stays missing
  // A coded folder keeps the coded files' columns: its rows have the cells
  // empty.
  const auto both = run_cli({"export", coded, raw, "--table", "samples", "-o", dir.file("both.tsv")});
  ASSERT_EQ(both.code, 0) << both.err;
  const auto mixed = rows_of(glyphora::files::read_file(dir.file("both.tsv")));
  EXPECT_EQ(mixed.at(1)[column(mixed.at(0), "azimuth")], "");
  EXPECT_NE(glyphora::files::read_file(dir.file("both.json")).find("\"name\": \"azimuth\""), std::string::npos);
}

#ifndef _WIN32
// Folder and file names that are not UTF-8 (another encoding's) are written
// into the sidecar escaped, and the sidecar says so.
TEST(Export, NamesThatAreNotUtf8AreEscapedInTheSidecar) {
  glyphora::testing::TempDir dir;
  const std::string raw = dir.file("s\xff");
  fs::copy(GLYPHORA_SOURCE_DIR "/examples/raw_session", raw, fs::copy_options::recursive);
  const auto r = run_cli({"export", raw, "--table", "trials", "-o", dir.file("t\xfe.tsv")});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string sidecar = dir.read("t\xfe.json");
  EXPECT_NE(sidecar.find("\"file\": \"t\\\\xFE.tsv\""), std::string::npos) << sidecar;
  EXPECT_NE(sidecar.find("\"name\": \"s\\\\xFF\""), std::string::npos);
  EXPECT_NE(sidecar.find("\"names_escaped\""), std::string::npos);
}
#endif
