/*
 * Turns a raw session folder into trials by streaming its index and loading the trajectory files
 * on worker threads. Each index row is checked and converted to a record, which becomes a task;
 * the finished trials wait in a queue and are handed over from its front, so callers see index
 * order whatever order the workers finish in. Whole-session loading is built on that same path and
 * sets trials without samples aside as bare ids. A separate probe judges a folder from its header
 * line alone.
 */
#include "rawsession/reader.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <unordered_map>

#include "common/csv.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/strfmt.hpp"
#include "common/tasks.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"

namespace glyphora::rawsession {

using namespace glyphora::rawsession::detail;

const std::vector<std::string> trials_csv_columns = {
    "date", "rc", "sound_file_length", "target", "target_id", "time_in_day", "time_in_session", "traj_file_name",
    "trial_id"};

// The pen columns are not a parameter: they start empty and the loader fills them in afterwards.
// The response starts empty too.
RawTrial::RawTrial(long long trial_id_, std::string target_id_, std::string stimulus_,
                   std::vector<TrajectoryPoint> samples_, RawTrialFields f)
    : trial_id(trial_id_),
      target_id(std::move(target_id_)),
      stimulus(std::move(stimulus_)),
      samples(std::move(samples_)),
      time_in_session(std::move(f.time_in_session)),
      rc(std::move(f.rc)),
      source(std::move(f.source)),
      sound_file_length(std::move(f.sound_file_length)),
      traj_file_name(std::move(f.traj_file_name)),
      time_in_day(std::move(f.time_in_day)),
      date(std::move(f.date)) {}


std::vector<TrajectoryPoint> RawTrial::on_paper_points() const {
  std::vector<TrajectoryPoint> out;
  for (const auto& p : samples)
    if (p.z > 0) out.push_back(p);
  return out;
}

std::string RawTrial::stim_chars() const {
  std::string out = stimulus;
  std::erase(out, ' ');
  return out;
}

RawDataset::RawDataset(std::vector<RawTrialPtr> trials, std::optional<std::string> subj_id_,
                       std::optional<std::string> source_path_, std::vector<long long> empty_trial_ids_)
    : subj_id(std::move(subj_id_)),
      source_path(std::move(source_path_)),
      empty_trial_ids(std::move(empty_trial_ids_)),
      trials_(std::move(trials)) {}

std::size_t RawDataset::n_traj_points() const {
  std::size_t n = 0;
  for (const auto& t : trials_) n += t->n_traj_points();
  return n;
}

namespace {

std::string index_path(const std::string& dir_name) { return files::join(dir_name, trials_csv_filename); }

}  // namespace

// The byte limit leaves room for the rest of the name: 180 + 75 = 255, so 180 bytes pass and 181
// are refused. Letters outside ASCII count as two or more bytes in UTF-8.
std::optional<std::string> target_id_problem(std::string_view target_id) {
  // The longest name made from an identifier: 64-bit trial number, int
  // sub-trial number and an interrupted trial's suffix take 75 bytes.
  static constexpr std::size_t max_bytes = 180;
  if (target_id.size() > max_bytes)
    return format("it is {} bytes long; file names made from it allow at most {}", target_id.size(), max_bytes);
  return files::portable_name_problem(target_id);
}

std::optional<std::string> why_not_a_raw_folder(const std::string& dir_name) {
  const std::string path = index_path(dir_name);
  if (!files::is_regular_file(path))
    return format("Invalid directory (it contains no '{:}' file )", trials_csv_filename);
  std::string bytes;
  try {
    // Reading just the first line keeps this check cheap however long the index is.
    bytes = files::read_first_line(path);
  } catch (const Error& e) {
    // A file that cannot be read becomes an answer, like a bad header, so that the caller has one
    // kind of result to handle.
    return std::string(e.what());
  }
  // Only the header is decoded here, strictly; rows are the loader's concern.
  std::optional<csv::Reader> parsed;
  try {
    parsed.emplace(std::move(bytes), path);
  } catch (const Error& e) {
    return std::string(e.what());
  }
  const csv::Reader& probe = *parsed;
  for (const std::string& name : probe.fieldnames())
    if (text::first_invalid_utf8(name))
      return format("Invalid directory: the header line of {:} is not valid UTF-8 text", path);
  try {
    utils::validate_csv_format(path, probe, trials_csv_columns);
  } catch (const InvalidValue& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

std::vector<Record> detail::load_trials_index(const std::string& dir_name, IndexReading how) {
  std::vector<Record> rows;
  for_each_index_row(dir_name, how, [&](Record&& r) { rows.push_back(std::move(r)); });
  return rows;
}

void detail::for_each_index_row(const std::string& dir_name, IndexReading how,
                                 const std::function<void(Record&&)>& each,
                                 const std::function<void(double)>& progress) {
  const std::string path = index_path(dir_name);
  // A missing index yields no rows and no error. A caller that must tell this from an empty
  // session asks why_not_a_raw_folder first.
  if (!files::is_regular_file(path)) return;
  // A piece at a time: a long session's index is never held whole.
  csv::Reader reader =
      csv::Reader::stream_file(path, how.strict ? csv::Decoding::strict : csv::Decoding::drop_invalid);
  // Done before the first row, so that below a missing required cell can only mean a short row,
  // not an absent column.
  utils::validate_csv_format(path, reader, trials_csv_columns);

  const auto& names = reader.fieldnames();
  // Maps each trial number to the line it was first seen on, for the duplicate message. This grows
  // by one small entry a row, though the records themselves are not kept.
  std::unordered_map<long long, std::size_t> line_of_trial;
  csv::Row row;
  while (reader.next(row)) {
    const std::string location = format("line {:} in {:}", row.line_num(), path);
    // Tells a missing cell from an empty one: a row that ends too early is an error, while an
    // empty cell comes back as an empty string.
    auto required = [&](std::string_view name) {
      const auto cell = row.get(name);
      if (!cell)
        throw InvalidValue(format("Invalid parameter {:} in {:}: the value is missing (the row has fewer fields than "
                                  "the header)",
                                  name, location));
      return std::string(*cell);
    };
    Record rec;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      if (name == "trial_id") {
        const long long id = *utils::parse_int("trial_id", row.get(name), location);
        // A second row of one trial would silently take over the first's
        // samples and coding.
        if (const auto [it, fresh] = line_of_trial.emplace(id, row.line_num()); !fresh)
          throw InvalidValue(format("Invalid parameter trial_id in {:}: the trial_id {} is already in line {}",
                                    location, id, it->second));
        rec.set(name, id);
      } else if (name == "target_id") {
        std::string id = required(name);
        if (const auto why = target_id_problem(id))
          throw InvalidValue(format("Invalid parameter target_id in {:}: \"{}\" cannot be part of a file name ({})",
                                    location, text::shown(id), *why));
        rec.set(name, std::move(id));
      } else if (how.cells_as_written && name == "sound_file_length") {
        // Unlike the other required columns, a cell missing from a short row is taken as empty
        // here, even when cells are kept as written.
        rec.set(name, std::string(row.get(name).value_or("")));
      } else if (how.cells_as_written && name == "rc") {
        rec.set(name, required(name));
      } else if (name == "sound_file_length") {
        const auto cell = row.get(name);
        // An empty or missing cell is stored as the integer 0 and not as a floating-point zero; a
        // cell holding 1.5 goes through parse_float.
        if (!cell || cell->empty())
          rec.set(name, 0LL);
        else
          rec.set(name, *utils::parse_float("sound_file_length", cell, location));
      } else if (name == "rc") {
        std::string rc = required(name);
        // An empty cell becomes an empty Value and not an empty string, so for_each_trial later
        // leaves the trial's rc absent.
        rec.set(name, rc.empty() ? Value() : Value(std::move(rc)));
      } else if (name == "traj_file_name") {
        std::string file_name = required(name);
        // The name becomes a path inside the session folder: refuse anything
        // that would lead elsewhere.
        trajectory::check_traj_file_name(dir_name, file_name, "in " + location);
        rec.set(name, std::move(file_name));
      } else if (std::find(trials_csv_columns.begin(), trials_csv_columns.end(), name) != trials_csv_columns.end()) {
        // Reached by date, target, time_in_day and time_in_session, the required columns without a
        // branch of their own.
        rec.set(name, required(name));
      } else {
        // Extra columns are carried along unchanged.
        const auto cell = row.at(i);
        rec.set(name, cell ? Value(*cell) : Value());
      }
    }
    each(std::move(rec));
    if (progress) progress(static_cast<double>(reader.position()) / static_cast<double>(reader.size()));
  }
}

RawDataset load_session(const std::string& dir_name, const std::function<void(double)>& progress) {
  std::vector<RawTrialPtr> trials;
  std::vector<long long> empty_trial_ids;
  for_each_trial(
      dir_name,
      [&](RawTrialPtr trial) {
        if (trial->samples.empty())
          empty_trial_ids.push_back(trial->trial_id);
        else
          trials.push_back(std::move(trial));
      },
      progress);
  // No participant is known from the folder here, so subj_id stays absent; the folder name is kept
  // as the source path.
  return RawDataset(std::move(trials), std::nullopt, dir_name, std::move(empty_trial_ids));
}

void for_each_trial(const std::string& dir_name, const std::function<void(RawTrialPtr)>& each,
                    const std::function<void(double)>& progress) {
  // A null work function makes the worker return a null result, which is dropped here.
  for_each_trial(dir_name, nullptr, [&](RawTrialPtr t, std::shared_ptr<void>) { each(std::move(t)); }, progress);
}

void for_each_trial(const std::string& dir_name, const TrialWork& work,
                    const std::function<void(RawTrialPtr, std::shared_ptr<void>)>& each,
                    const std::function<void(double)>& progress) {
  // Turns an empty Value into an absent field, so that a trial does not carry an empty rc as if it
  // were text.
  auto text_of = [](const Record& r, std::string_view name) -> std::optional<std::string> {
    const Value& v = r.get(name);
    if (v.is_empty()) return std::nullopt;
    return v.to_string();
  };
  // A row waiting for its trajectory file, which a worker reads.
  using Done = std::pair<RawTrialPtr, std::shared_ptr<void>>;
  // Declared before the group and the queue, and so destroyed after both.
  tasks::Pool pool;
  tasks::Grouped<Done> files(pool, 4);
  std::deque<std::future<Done>> pending;
  std::size_t given = 0;
  // Trials are completed in index order, so the first failure in that order
  // is the one reported, as a reading one file after the other would.
  auto complete_first = [&] {
    // Taken off the queue before get(), which rethrows a worker's failure. The failed entry is
    // then gone from the queue whatever happens next.
    std::future<Done> first = std::move(pending.front());
    pending.pop_front();
    auto [trial, done] = first.get();
    each(std::move(trial), std::move(done));
    tasks::give_back_free_memory(given);
  };
  // Enough files in flight to keep every worker busy, few enough that the
  // rows read ahead stay small. (More than a group: the first is always sent.)
  const std::size_t ahead = 4 * std::max<std::size_t>(pool.workers(), 1);
  double index_read = 0;
  bool completing = false;  // a failure there is the first in index order already
  try {
    // Row by row: the records of a large index are never all in memory.
    detail::for_each_index_row(
        dir_name, {},
        [&](Record&& row) {
          const std::string traj_file_name = row.get("traj_file_name").as_text();
          RawTrialFields fields;
          fields.time_in_session = text_of(row, "time_in_session");
          fields.rc = text_of(row, "rc");
          fields.sound_file_length = row.get("sound_file_length");
          fields.traj_file_name = traj_file_name;
          fields.time_in_day = text_of(row, "time_in_day");
          fields.date = text_of(row, "date");
          // The row ends with this callback, so the task owns copies of what it needs. It is
          // mutable so that those strings can be moved on into the trial. The work function is
          // held by reference and has to outlive the task.
          pending.push_back(files.add([&work, path = files::join(dir_name, traj_file_name),
                                         trial_id = row.get("trial_id").as_int(),
                                         target_id = row.get("target_id").as_text(),
                                         target = row.get("target").as_text(), fields = std::move(fields)]() mutable {
            trajectory::PenColumns pen;
            std::vector<TrajectoryPoint> points = trajectory::load_trajectory(path, &pen);
            auto trial = std::make_shared<RawTrial>(trial_id, std::move(target_id), std::move(target),
                                                    std::move(points), std::move(fields));
            trial->pen = std::move(pen);
            // Runs after the pen columns are set, so the work sees the complete trial.
            std::shared_ptr<void> done = work ? work(*trial) : nullptr;
            return Done(std::move(trial), std::move(done));
          }));
          // Set around the draining loop so that the handler below can tell a failure of a trial,
          // or of the caller's own callback, from a bad index row.
          completing = true;
          // Waits for the front trial when too many are queued, and otherwise takes those already
          // finished. With 8 workers the limit is 32, so the 33rd queued file forces a wait; with
          // one worker it is 4, so a wait starts at 5, when the front's group of four is full.
          while (!pending.empty() &&
                 (pending.size() > ahead ||
                  pending.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready))
            complete_first();
          completing = false;
        },
        [&](double fraction) {
          index_read = fraction;
          // The last hundredth is held back, since trajectory files can still be loading when the
          // whole index has been read.
          if (progress) progress(fraction * 0.99);
        });
  } catch (...) {
    // A bad index row comes after the rows before it: their files first.
    files.send();
    // If the index failed, the queued trials are still delivered, and a failure among them
    // replaces the index error because it comes earlier in order. If a trial or the callback
    // failed, nothing more is delivered.
    if (!completing)
      while (!pending.empty()) complete_first();
    throw;
  }
  // The last group may hold fewer than four files, so it is sent before its results are waited
  // for.
  files.send();
  while (!pending.empty()) complete_first();
  // Without an index or any rows index_read is still 0, and the caller hears no progress at all.
  if (progress && index_read > 0) progress(1.0);
}

}  // namespace glyphora::rawsession
