// Saving coded trials: one save_trial into coded folders of growing size, and
// autocode of a whole session.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "common/diagnostics.hpp"
#include "common/files.hpp"
#include "corpus.hpp"
#include "codedsession/folder.hpp"
#include "codedsession/reader.hpp"
#include "coding/saving.hpp"
#include "coding/segmentation.hpp"
#include "rawsession/reader.hpp"

namespace fs = std::filesystem;

namespace {

// Measures saving into coded folders, autocoding a session and rebuilding the characters table,
// with plain file reading or rewriting as the yardstick for two of them. Raw sessions are
// generated once per size and kept in memory, while a coded folder is built anew for each call
// that asks for one. Large folders come from twelve really saved trials whose rows and trajectory
// files are repeated under new numbers. Building them always happens before the timed loop.
std::string temp(const std::string& name) { return (fs::temp_directory_path() / name).string(); }

// A raw session of `trials` words of natural length (about 400 samples).
const glyphora::rawsession::RawDataset& words_session(int trials) {
  static std::map<int, glyphora::rawsession::RawDataset> made;
  auto it = made.find(trials);
  if (it == made.end()) {
    const std::string dir = temp("glyphora-bench-words-" + std::to_string(trials));
    fs::remove_all(dir);
    glyphora::corpus::RawSessionOptions options;
    options.n_trials = trials;
    options.seed = 3;
    glyphora::corpus::write_raw_session(dir, options);
    it = made.emplace(trials, glyphora::rawsession::load_session(dir)).first;
  }
  return it->second;
}

// A coded folder of n sub-trials, made by saving 12 trials and repeating their
// rows under new trial numbers (saving them one by one would take minutes).
std::string coded_folder(int n) {
  const std::string dir = temp("glyphora-bench-coded-" + std::to_string(n));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto& raw = words_session(12);
  const std::string seed_dir = temp("glyphora-bench-coded-seed");
  fs::remove_all(seed_dir);
  fs::create_directories(seed_dir);
  std::vector<std::string> index_rows, stroke_rows, char_rows, traj_files;
  for (const auto& t : raw.trials()) {
    // Emptied for each trial, so the tables read below hold the rows of that trial alone.
    fs::remove_all(seed_dir);
    fs::create_directories(seed_dir);
    auto seed = glyphora::codedsession::CodedFolder::open_for_writing(seed_dir);
    glyphora::coding::save_trial(*t, t->stim_chars(), "OK",
                                          glyphora::coding::create_default_characters(t->samples, 0.33), 1, seed);
    // Returns a table without its header line, leaving rows that can be joined to those of other
    // trials.
    auto body = [&](const char* name) {
      const std::string text = glyphora::files::read_file(glyphora::files::join(seed_dir, name));
      return text.substr(text.find('\n') + 1);
    };
    index_rows.push_back(body("trials.csv"));
    // The trajectory file is found by its prefix, as its full name depends on the trial.
    // `traj_files` is later indexed like the row lists, which relies on one such file per save.
    for (const auto& e : fs::directory_iterator(seed_dir))
      if (e.path().filename().string().rfind("trajectory_", 0) == 0)
        traj_files.push_back(glyphora::files::read_file(e.path().string()));
    stroke_rows.push_back(body("strokes.csv"));
    char_rows.push_back(body("characters.csv"));
  }
  // The seed folder still holds the last trial saved, and its header lines serve for the combined
  // tables.
  auto header = [&](const char* name) {
    const std::string text = glyphora::files::read_file(glyphora::files::join(seed_dir, name));
    return text.substr(0, text.find('\n') + 1);
  };
  std::string index = header("trials.csv"), strokes = header("strokes.csv"), chars = header("characters.csv");
  // Every row begins with the trial number; the template trials are 1..12.
  auto renumber = [](const std::string& rows, int from, int to) {
    // Only the length of the old prefix is used, so each row has to start with `from`: going from
    // 3 to 1002, "3,x" loses two characters and becomes "1002,x".
    std::istringstream in(rows);
    std::string line, out;
    const std::string prefix = std::to_string(from) + ",";
    while (std::getline(in, line)) out += std::to_string(to) + "," + line.substr(prefix.size()) + "\n";
    return out;
  };
  for (int i = 0; i < n; ++i) {
    const int from = i % 12 + 1;
    // Numbers from 1000 up cannot meet the raw trials 1 to 12, so a trial saved later into this
    // folder is a new one. For i = 14 the template is trial 3, at index 2, and the new number is
    // 1014.
    const int id = 1000 + i;
    std::string row = renumber(index_rows[static_cast<std::size_t>(i % 12)], from, id);
    const std::string old_name = "trajectory_trial_" + std::to_string(from) + "_";
    const std::string new_name = "trajectory_trial_" + std::to_string(id) + "_";
    // The index row also carries the number inside the trajectory file name, which renumbering the
    // first column does not touch. The underscore closing the old name keeps trial 1 from matching
    // the start of trial 12.
    row.replace(row.find(old_name), old_name.size(), new_name);
    index += row;
    // The trajectory file named by the row.
    const auto name_start = row.find(new_name);
    // The name runs from its prefix to the next comma, so the file written below is the one the
    // row refers to.
    const std::string file_name = row.substr(name_start, row.find(',', name_start) - name_start);
    glyphora::files::replace_file(glyphora::files::join(dir, file_name), traj_files[static_cast<std::size_t>(i % 12)]);
    strokes += renumber(stroke_rows[static_cast<std::size_t>(i % 12)], from, id);
    chars += renumber(char_rows[static_cast<std::size_t>(i % 12)], from, id);
  }
  // The tables are gathered in memory and written once here, instead of growing on disk with every
  // sub-trial.
  glyphora::files::replace_file(glyphora::files::join(dir, "trials.csv"), index);
  glyphora::files::replace_file(glyphora::files::join(dir, "strokes.csv"), strokes);
  glyphora::files::replace_file(glyphora::files::join(dir, "characters.csv"), chars);
  return dir;
}

void BM_SaveTrialIntoCodedFolder(benchmark::State& state) {
  const std::string dir = coded_folder(static_cast<int>(state.range(0)));
  const auto trials = words_session(12).trials();
  // The same trial is saved on every lap; `trials` has to outlive this reference into it.
  const auto& trial = *trials[3];
  // Added up before the first save, so the counter gives the size of the tables as they were
  // built.
  std::uintmax_t bytes = 0;
  for (const char* f : {"trials.csv", "strokes.csv", "characters.csv"}) bytes += fs::file_size(glyphora::files::join(dir, f));
  auto out = glyphora::codedsession::CodedFolder::open_for_writing(dir);
  for (auto _ : state) {
    auto chars = glyphora::coding::create_default_characters(trial.samples, 0.33);
    // Removes what the previous lap saved, so the folder does not gain a trial per lap. The first
    // lap finds nothing to remove, because the folder's own numbers start at 1000. Segmentation
    // and deletion are timed along with the save.
    out.delete_trial(trial.trial_id);
    glyphora::coding::save_trial(trial, trial.stim_chars(), "OK", chars, 1, out);
  }
  state.counters["table_MB"] = static_cast<double>(bytes) / 1e6;
}

// Baseline: reading and rewriting the three tables once, as one save must.
void BM_SaveTrialIntoCodedFolder_RewriteTablesBaseline(benchmark::State& state) {
  const std::string dir = coded_folder(static_cast<int>(state.range(0)));
  for (auto _ : state)
    for (const char* f : {"trials.csv", "strokes.csv", "characters.csv"}) {
      const std::string path = glyphora::files::join(dir, f);
      // The read is complete before the replacement begins, and the content is unchanged, so every
      // lap handles the same number of bytes.
      glyphora::files::replace_file(path, glyphora::files::read_file(path));
    }
}

void BM_Autocode(benchmark::State& state) {
  const auto trials = words_session(static_cast<int>(state.range(0))).trials();
  const std::string dir = temp("glyphora-bench-autocode");
  std::size_t points = 0;
  for (const auto& t : trials) points += t->n_traj_points();
  for (auto _ : state) {
    // The folder is emptied and opened again off the clock, so each lap saves the whole session
    // into an empty folder.
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto out = glyphora::codedsession::CodedFolder::open_for_writing(dir);
    state.ResumeTiming();
    for (const auto& t : trials) {
      auto chars = glyphora::coding::create_default_characters(t->samples, 0.33);
      // Nothing is stored under this number yet; the call keeps the steps per trial the same as in
      // the single-save benchmark, and its cost is part of the result.
      out.delete_trial(t->trial_id);
      glyphora::coding::save_trial(*t, t->stim_chars(), "OK", chars, 1, out);
    }
  }
  // Whole trials count here: 500 saved in 2 s show as 250 trials/s. The points are reported as a
  // plain number, not a rate.
  state.counters["trials/s"] =
      benchmark::Counter(static_cast<double>(trials.size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["points"] = static_cast<double>(points);
}

// Loading a coded folder and rebuilding its characters table.
void BM_LoadAndRebuildCharacters(benchmark::State& state) {
  const std::string dir = coded_folder(static_cast<int>(state.range(0)));
  std::size_t chars = 0;
  // This load only counts the characters for the report and is not timed.
  for (const auto& t : glyphora::codedsession::load_experiment(dir).trials()) chars += t->characters.size();
  std::uintmax_t bytes = 0;
  // Covers all files of the folder, trajectories included, where the save benchmark counts just
  // the three tables.
  for (const auto& e : fs::directory_iterator(dir)) bytes += e.file_size();
  glyphora::diag::Capture quiet;  // response-length lines of the load
  // The result goes back into the same folder, so later laps work on a folder that has already
  // been rebuilt.
  for (auto _ : state) glyphora::codedsession::save_characters_file(dir);
  state.counters["characters"] = static_cast<double>(chars);
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_LoadAndRebuildCharacters_ReadBytesBaseline(benchmark::State& state) {
  const std::string dir = coded_folder(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += glyphora::files::read_file(e.path().string()).size();
    benchmark::DoNotOptimize(n);
  }
}

}  // namespace

// The arguments are numbers of sub-trials in the folder; comparing the sizes shows how the cost
// grows with what is already stored.
BENCHMARK(BM_LoadAndRebuildCharacters)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndRebuildCharacters_ReadBytesBaseline)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTrialIntoCodedFolder)->Arg(10)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTrialIntoCodedFolder_RewriteTablesBaseline)->Arg(10)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);
// Fixed at one lap, which already saves 500 trials; otherwise the library would choose the number
// of laps itself.
BENCHMARK(BM_Autocode)->Arg(500)->Unit(benchmark::kMillisecond)->Iterations(1);
