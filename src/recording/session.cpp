/*
 * Drives a recording session over an ordered list of targets. After the targets and the results
 * folder are set, and perhaps an earlier index restored, begin() starts the session clock. Each
 * pen packet then goes through read_packet, which scales it and spots repeats, and record_packet,
 * which appends it to the open trial's trajectory. A move to another target closes the open trial,
 * saves if something was recorded and picks the target to show; end() saves once more and clears
 * the state. Failures while saving or turning a file are reported through on_problem_ instead of
 * stopping the session.
 */
#include "recording/session.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/platform.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::recording {

long long TabletFormat::units_x() const { return units_2000 ? 2000 : lines_x; }

// Scales the height by the same factor as the width, so the drawing keeps its proportions: 40000
// by 30000 lines give 2000 by 1500 units. A width of 0 gives 0 instead of a division by zero.
long long TabletFormat::units_y() const {
  if (!units_2000) return lines_y;
  return lines_x > 0 ? static_cast<long long>(2000.0 * static_cast<double>(lines_y) / static_cast<double>(lines_x))
                     : 0;
}

// The order must match the order in which read_packet pushes the pen values, as the values carry
// no names of their own.
std::vector<std::string> TabletFormat::pen_columns() const {
  std::vector<std::string> columns;
  if (orientation) columns.insert(columns.end(), {"azimuth", "altitude"});
  if (buttons) columns.emplace_back("buttons");
  return columns;
}

Session::Session(Clock clock) : clock_(clock ? std::move(clock) : system_microseconds) {}

double Session::now() const { return static_cast<double>(clock_()) / 1e6; }

// Without a handler the problem is dropped silently.
void Session::report(const FileAccessError& e) const {
  if (on_problem_) on_problem_(e);
}

// Null before the first target is shown (current_ is -1) and for an index past the end. The
// pointer refers into targets_, so it does not survive set_targets or end().
const Target* Session::current_target() const {
  if (current_ < 0 || current_ >= static_cast<int>(targets_.size())) return nullptr;
  return &targets_[static_cast<std::size_t>(current_)];
}

// --- set-up -----------------------------------------------------------------------

void Session::set_targets(std::vector<Target> targets, const std::string& targets_file, bool has_sound_column) {
  // The check comes before any assignment, so a rejected list leaves the former targets in place.
  check_targets(targets, targets_file);
  targets_ = std::move(targets);
  targets_file_ = targets_file;
  allow_sound_play_ = has_sound_column;
}

void Session::set_results_folder(std::string folder) {
  results_.reset();  // choosing the same folder again must not meet our own lock
  results_.emplace(rawsession::RawFolder::open_for_writing(folder));
}

// The targets must be set before this call, since the rows are distributed over targets_ and a row
// without a match is put aside.
void Session::restore_from_index() {
  const std::string folder = results_ ? results_->dir() : std::string(".");
  const std::string path = files::join(folder, rawsession::trials_csv_filename);
  diag::out() << path << '\n';
  if (!files::is_regular_file(path)) throw Error("No such file: " + path);
  const std::vector<Record> rows = rawsession::detail::load_trials_index(folder, {.strict = true, .cells_as_written = true});

  // Numbering continues after the largest number, not after the count: rows 1, 2 and 7 make the
  // next trial 8, so no listed trajectory name is given out again.
  long long largest = 0;
  for (const Record& row : rows) largest = std::max(largest, row.get("trial_id").as_int());
  next_trial_id_ = rows.empty() ? 1 : largest + 1;

  // A cell that does not hold text reads as an empty string.
  auto text = [](const Record& row, std::string_view name) {
    const Value& v = row.get(name);
    return v.is_text() ? v.as_text() : std::string();
  };
  // The cells of time and sound length are kept as read, so that every save
  // writes the row back unchanged.
  auto make_trial = [&](const Record& row, const std::string& id, const std::string& value) {
    // The caller passes the identifier and text: a matched row takes those of its target, an
    // unmatched one keeps its own. A time that does not parse counts as 0 in the number, while the
    // cell keeps its wording.
    const std::string time_cell = text(row, "time_in_session"), sound_cell = text(row, "sound_file_length");
    Trial trial(row.get("trial_id").as_int(), id, value, text(row, "rc"),
                numformat::parse_decimal(time_cell).value_or(0.0), text(row, "traj_file_name"), text(row, "date"),
                text(row, "time_in_day"), numformat::parse_decimal(sound_cell));
    trial.time_in_session_cell = time_cell;
    trial.sound_file_length_cell = sound_cell;
    return trial;
  };

  // Every row goes to exactly one target: the first with the same identifier
  // and text, else the first with the same text; rows that match no target
  // are kept aside and written back with every save.
  std::vector<std::vector<const Record*>> rows_of(targets_.size());
  unmatched_trials_.clear();
  for (const Record& row : rows) {
    const std::string target = text(row, "target"), target_id = text(row, "target_id");
    std::optional<std::size_t> owner;
    // With targets t1 and t2 both reading "abc", a row of t2 goes to t2 in this pass, and a row of
    // an unknown t9 goes to t1 in the next one.
    for (std::size_t i = 0; i < targets_.size() && !owner; ++i)
      if (targets_[i].value == target && targets_[i].id == target_id) owner = i;
    for (std::size_t i = 0; i < targets_.size() && !owner; ++i)
      if (targets_[i].value == target) owner = i;
    if (owner) {
      rows_of[*owner].push_back(&row);
    } else {
      diag::out() << "Recorder: trial " << row.get("trial_id").as_int() << " of target \"" << target
                  << "\" matches no target; it is kept in " << rawsession::trials_csv_filename << '\n';
      unmatched_trials_.push_back(make_trial(row, target_id, target));
    }
  }
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    Target& target = targets_[i];
    // Restoring replaces the trials, so doing it twice does not list them twice.
    target.trials.clear();
    if (rows_of[i].empty()) continue;
    bool any_ok = false;
    for (const Record* row : rows_of[i]) {
      any_ok = any_ok || text(*row, "rc") == "OK";
      target.trials.push_back(make_trial(*row, target.id, target.value));
    }
    // One OK trial is enough to complete the target, whatever came after it; otherwise the code of
    // its last row in the index counts.
    target.rc_code = any_ok ? "OK" : text(*rows_of[i].back(), "rc");
  }
}

void Session::begin() {
  session_start_time_ = now();
  started_ = true;
}

// The order matters: the open trial is closed while its target and trajectory still exist, and
// both files are saved before the targets and the folder are let go. If closing throws, nothing
// has been cleared yet. With current_ back at -1, the next session starts at its first target.
void Session::end(const std::string& code, int rotation_angle) {
  if (trial_started_) close_trial(code, rotation_angle);
  recording_ = false;
  started_ = false;
  save_remaining_targets();
  save_index();
  targets_.clear();
  unmatched_trials_.clear();
  targets_file_.reset();
  trajectory_.reset();
  results_.reset();
  next_trial_id_ = 1;
  current_ = -1;
  trial_started_ = false;
  skip_ok_targets_ = false;
  cyclic_remaining_targets_ = true;
}

SessionStats Session::stats() const {
  SessionStats s;
  s.total_targets = static_cast<long long>(targets_.size());
  for (const Target& t : targets_) {
    // "noValue": closed before it was coded, so still to be done.
    if (t.rc_code == "OK") {
      ++s.completed_ok;
    } else if (!t.rc_code.empty() && t.rc_code != "noValue") {
      ++s.completed_error;
    } else {
      ++s.remaining;
    }
  }
  // When cycling, targets with an error code come round again, so they count twice: of 10 targets
  // with 4 OK, 2 in error and 4 untouched, remaining is 6 and completed_error stays 2.
  if (cyclic_remaining_targets_) s.remaining += s.completed_error;
  return s;
}

// --- the trial ---------------------------------------------------------------------

bool Session::pen_starts_trial() const {
  // When a sounds folder is set and sound play is allowed for the target, the pen does not start
  // the trial.
  const bool play_starts_trials = sounds_folder_.has_value() && allow_sound_play_;
  return started_ && !trial_started_ && !play_starts_trials && current_target();
}

void Session::start_trial() {
  diag::out() << "Glyphora: Starting new trial" << '\n' << '\n';
  const double started = now();  // before any change: a clock that fails starts nothing
  trial_started_ = true;
  trial_start_time_ = started;
  diag::out() << "Glyphora: rec_on()" << '\n';
  recording_ = true;
  // Comes last because it can throw when the header cannot be written. The trial then already
  // counts as started and has its trajectory, so later samples are still tried and bring the
  // header along.
  open_trial_file();
}

void Session::open_trial_file() {
  const Target* target = current_target();
  if (!target || !results_) return;
  const std::string name = rawsession::trajectory_file_name(next_trial_id_, target->id);
  // Must be worked out before emplace destroys the old Trajectory. A file that belongs to the
  // trial in progress is not a leftover and stays where it is.
  const bool same_trial = trajectory_ && trajectory_->filename == name && trajectory_->filepath == results_->dir();
  if (!same_trial) set_aside_leftover(name);
  trajectory_.emplace(name, results_->dir(), clock_, format_.pen_columns());
  trajectory_->open_traj_file("header");
}

void Session::set_aside_leftover(const std::string& name) const {
  // A trial that was being recorded when an earlier run ended never reached
  // the index, and a continued session gives its number again: its samples
  // are kept under another name instead of being mixed with the new trial's.
  const std::string& folder = results_->dir();
  const std::string path = files::join(folder, name);
  std::error_code ec;
  if (!std::filesystem::exists(files::fs_path(path), ec) || std::filesystem::file_size(files::fs_path(path), ec) == 0)
    return;
  // Cuts the four characters of ".csv".
  const std::string stem = name.substr(0, name.size() - 4);
  std::string kept;
  // Tries "_interrupted", then "_interrupted_2", "_interrupted_3" and so on until a name is free,
  // because a rename can replace an existing file.
  for (int n = 1; kept.empty() || std::filesystem::exists(files::fs_path(kept), ec); ++n)
    kept = files::join(folder, format("{}_interrupted{}.csv", stem, n == 1 ? std::string() : "_" + std::to_string(n)));
  std::filesystem::rename(files::fs_path(path), files::fs_path(kept), ec);
  diag::out() << "Recorder: " << path << " was left by an interrupted trial; kept as " << kept << '\n';
}

// trajectory_ outlives its trial, as a move closes the trial without resetting it. The test of
// trial_started_ keeps samples made between trials out of the closed file.
void Session::record_sample(const PenSample& sample) {
  if (trial_started_ && trajectory_) trajectory_->add_row(sample);
}

namespace {

// A device value scaled from [0, lines) onto [0, units): as the interface
// maps a context's input onto its output.
long long scaled(long long v, long long lines, long long units) {
  if (lines <= 0 || lines == units) return v;
  // floor instead of a plain cast keeps the steps even below zero: with 40000 lines on 2000 units,
  // 12345 gives 617 and -1 gives -1, where a cast would give 0.
  return static_cast<long long>(std::floor(static_cast<double>(v) * static_cast<double>(units) / static_cast<double>(lines)));
}

// Without a usable scale the raw value is passed on.
double degrees(double raw, double per_degree) { return per_degree > 0 ? raw / per_degree : raw; }

}  // namespace

// Each packet should be read once and in order, because the result depends on the sample before
// it. record_packet has to follow before the next read, as it updates pen_pressure_; between the
// two calls a trial can still be started for a pen that was just put down.
Session::PenPacket Session::read_packet(const PenInput& in) {
  PenPacket p;
  PenSample& s = p.sample;
  s.x = scaled(in.x, format_.lines_x, format_.units_x());
  s.y = scaled(in.y, format_.lines_y, format_.units_y());
  // Truncated, so that the device's top reads 100 and a pen off the surface 0.
  const long long range = format_.pressure_max - format_.pressure_min;
  // Values outside the device's range are clamped first. For a range of 0 to 1023, 1023 gives 100,
  // 1022 gives 99 and 10 gives 0, so a very light touch counts as off the surface.
  const long long raw = std::clamp(in.pressure, format_.pressure_min, format_.pressure_max);
  s.pressure = range > 0 ? (raw - format_.pressure_min) * 100 / range : 0;
  if (format_.orientation) {
    s.pen.push_back(degrees(in.azimuth, format_.azimuth_per_degree));
    s.pen.push_back(degrees(in.altitude, format_.altitude_per_degree));
  }
  if (format_.buttons) s.pen.push_back(static_cast<double>(in.buttons));
  if (format_.device_time) s.device_ms = in.time_ms;
  // The driver's time stamp is left out of the comparison, so packets that differ in nothing but
  // time are repeats. They leave last_sample_ as it is.
  if (last_sample_ && last_sample_->x == s.x && last_sample_->y == s.y && last_sample_->pressure == s.pressure &&
      last_sample_->pen == s.pen) {
    p.kind = PenPacket::Kind::repeated;
    return p;
  }
  last_sample_ = s;
  // Judged on the scaled pressure, against the last recorded packet rather than the last one read.
  p.puts_down = pen_pressure_ == 0 && s.pressure > 0;
  p.lifts = pen_pressure_ > 0 && s.pressure == 0;
  return p;
}

// Repeats write nothing. A packet that lifts the pen writes two rows, both with its own position
// and pressure 0. pen_pressure_ is updated even when no trial is open, so the next put-down or
// lift is still recognized.
void Session::record_packet(const PenPacket& packet) {
  if (packet.kind != PenPacket::Kind::sample) return;
  if (packet.lifts) {
    PenSample last_on_paper = packet.sample;
    last_on_paper.pressure = 0;
    record_sample(last_on_paper);
  }
  pen_pressure_ = packet.sample.pressure;
  record_sample(packet.sample);
}

// An existing remaining-targets file holds the progress of an earlier session, so nothing is
// written then and the callback is not even called.
void Session::copy_targets(const std::function<std::string()>& targets_csv) {
  if (!results_ || !targets_file_) return;
  if (files::is_regular_file(results_->path_of(rawsession::remaining_targets_file_name))) {
    diag::out() << "Recorder: Remaining_targets.csv file exists. Assuming this is a restored session" << '\n';
    return;
  }
  const std::string text = targets_csv();
  for (const std::string_view name : {rawsession::original_targets_file_name, rawsession::remaining_targets_file_name}) {
    std::error_code ec;
    // Writing over the chosen targets file would replace the user's source. If a path does not
    // exist yet, equivalent() gives false and the copy is written.
    if (std::filesystem::equivalent(files::fs_path(results_->path_of(name)), files::fs_path(*targets_file_), ec))
      continue;  // the targets file itself, chosen inside the results folder
    results_->write_file(name, text);
  }
}

// Starts the same trial again under the same number: the file is deleted, then reopened with a new
// header. A file that is already gone is no error for remove(). trial_start_time_ stays, so the
// index keeps the moment at which the trial first began.
bool Session::reset_trial() {
  if (!trajectory_) return false;
  const std::string file = trajectory_->full_path();
  diag::out() << "Glyphora: trajectory file deleted, " << file << '\n';
  std::error_code ec;
  std::filesystem::remove(files::fs_path(file), ec);
  // Recording again into a file that still holds the first attempt would mix
  // the two; the trial goes on as it was.
  if (ec)
    throw Error("Glyphora couldn't delete the trajectory file " + file + " (" + ec.message() +
                "). The trial was not reset.");
  diag::out() << "Glyphora: rec_on()" << '\n';
  recording_ = true;
  try {
    open_trial_file();
  } catch (const FileAccessError& e) {
    // The new Trajectory is already in place when the header fails, so the trial goes on and the
    // next sample tries the header again.
    report(e);
  }
  // Sample times begin at zero here, after the file work, so its duration does not show up in
  // them.
  if (trajectory_) trajectory_->reset_start_time();
  return true;
}

// The length is kept on the target and copied into the trial when that is closed; without a
// current target it is dropped.
void Session::set_sound_length(double seconds) {
  if (current_ >= 0 && current_ < static_cast<int>(targets_.size()))
    targets_[static_cast<std::size_t>(current_)].sound_file_length = seconds;
}

// Turns the file if asked, then adds the trial to its target in memory; writing the index is left
// to a later save. Without a current target or a trajectory nothing is added and no number is used
// up. trial_started_ is left for the caller to clear.
void Session::close_trial(const std::string& code, int rotation_angle) {
  if (current_ < 0 || current_ >= static_cast<int>(targets_.size()) || !trajectory_) return;
  Target& target = targets_[static_cast<std::size_t>(current_)];
  // The clock first: a failure here must leave the file unturned, or closing
  // again would turn it twice.
  const platform::LocalDateTime when = platform::local_date_time(clock_());
  // 180 stands for writing that is already the right way up, so the file is not rewritten.
  if (rotation_angle != 180) {
    try {
      trajectory_->rotate_trajectory_file(rotation_angle);
    } catch (const FileAccessError& e) {
      // A failed turn is reported, but the trial is still listed with its file as recorded.
      report(e);
    }
  }
  const double started = trial_start_time_.value_or(0.0);
  // Counts from begin() to the start of the trial, not to its end: a session begun at 100.0 s and
  // a trial started at 112.5 s give 12.5. If begin() set no time, the result is 0.
  const double time_in_session = started - session_start_time_.value_or(started);
  target.trials.emplace_back(next_trial_id_, target.id, target.value, code, time_in_session, trajectory_->filename,
                             when.date, when.time_of_day, target.sound_file_length);
  target.rc_code = code;
  ++next_trial_id_;
}

// --- saving -------------------------------------------------------------------------

void Session::save() {
  save_index();
  save_remaining_targets();
}

void Session::save_index() {
  save_reporting([&](const rawsession::RawFolder& folder) { save_trials(folder, targets_, unmatched_trials_); },
                 "Glyphora couldn't save trials file. Last trial information wasn't saved. If the problem repeats, "
                 "restart the session.");
}

void Session::save_remaining_targets() {
  save_reporting([&](const rawsession::RawFolder& folder) { save_remaining_targets_file(folder, targets_); },
                 "Glyphora couldn't save remaining targets file. Last trial informationwasn't saved. If the problem "
                 "repeats, restart the session.");
}

// Turns an Error from the writer into a report with the given text, so a move or end() carries on
// after a failed save. Without a results folder it does nothing.
void Session::save_reporting(const std::function<void(const rawsession::RawFolder&)>& write, const char* told) {
  if (!results_) return;
  try {
    write(*results_);
  } catch (const Error& e) {
    report(FileAccessError(access_error_title, told, e.what()));
  }
}

bool Session::save_if_recording() {
  if (!recording_) return false;
  // Cleared before saving, so moves that call one another save once. The true returned below means
  // that a save was tried; a failure has already been reported.
  recording_ = false;
  save();
  return true;
}

// --- moves ----------------------------------------------------------------------------

void Session::show(int index) {
  current_ = index;
  allow_sound_play_ = targets_[static_cast<std::size_t>(index)].has_sound();
}

// The trial is closed before the move because close_trial works on current_, which the move
// changes.
Move Session::next(const std::string& code, int rotation_angle) {
  if (trial_started_) close_trial(code, rotation_angle);
  trial_started_ = false;
  return skip_ok_targets_ ? next_not_ok() : next_in_order();
}

Move Session::previous(const std::string& code, int rotation_angle) {
  if (trial_started_) close_trial(code, rotation_angle);
  trial_started_ = false;
  return skip_ok_targets_ ? next_not_ok(true) : previous_in_order();
}

// The first target with this identifier wins, and the position serves if none has it. If neither
// fits, the open trial is still closed and saved, but the shown target stays.
Move Session::go_to(const std::string& id, int position, const std::string& code, int rotation_angle) {
  if (trial_started_) close_trial(code, rotation_angle);
  trial_started_ = false;
  int index = -1;
  for (std::size_t i = 0; i < targets_.size() && index < 0; ++i)
    if (targets_[i].id == id) index = static_cast<int>(i);
  if (index < 0 && position >= 0 && position < static_cast<int>(targets_.size())) index = position;
  if (index >= 0) return next_in_order(index);
  return Move{Move::Shows::nothing, save_if_recording()};
}

Move Session::first_target() {
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    const std::string& code = targets_[i].rc_code;
    // When cycling, an error code leaves the target to be done again; otherwise any code except
    // "noValue" completes it.
    const bool completed = cyclic_remaining_targets_ ? code == "OK" : !code.empty() && code != "noValue";
    if (!completed) return next_in_order(static_cast<int>(i));
  }
  if (targets_.empty()) return next_in_order();
  return Move{cyclic_remaining_targets_ ? Move::Shows::all_ok : Move::Shows::end_of_targets, save_if_recording()};
}

// A given index is shown without a range check, so callers pass valid ones. Without it the move
// goes one forward, from -1 to the first target. Past the last target a cycling session sets
// skip_ok_targets_, and from then on next and previous look for targets that are not OK.
Move Session::next_in_order(std::optional<int> index) {
  const bool saved = save_if_recording();
  const int last = static_cast<int>(targets_.size()) - 1;
  if (current_ < last || index) {
    show(index ? *index : current_ + 1);
    return Move{Move::Shows::target, saved};
  }
  if (cyclic_remaining_targets_) {
    skip_ok_targets_ = true;
    Move move = next_not_ok();
    // The inner move finds recording_ already cleared and reports no save, so the save made above
    // is added to its result.
    move.saved = move.saved || saved;
    return move;
  }
  return Move{Move::Shows::end_of_targets, saved};
}

Move Session::previous_in_order() {
  const bool saved = save_if_recording();
  // Going back stops at the first target and does not wrap round to the last.
  if (current_ <= 0) return Move{Move::Shows::nothing, saved};
  show(current_ - 1);
  return Move{Move::Shows::target, saved};
}

Move Session::next_not_ok(bool backwards) {
  const bool saved = save_if_recording();
  const int n = static_cast<int>(targets_.size());
  // Looks at the other targets first and at the current one last (k = n), so a single unfinished
  // target is shown again. With no targets the loop does not run, which also avoids a modulo by
  // zero.
  for (int k = 1; k <= n; ++k) {
    const int step = backwards ? -k : k;
    // The remainder of a negative number is negative in C++, hence the added n: with 5 targets,
    // current 1 and two steps back, -1 % 5 is -1, and adding 5 gives index 4.
    const int index = ((current_ + step) % n + n) % n;
    if (targets_[static_cast<std::size_t>(index)].rc_code != "OK") {
      show(index);
      return Move{Move::Shows::target, saved};
    }
  }
  return Move{Move::Shows::all_ok, saved};
}

}  // namespace glyphora::recording
