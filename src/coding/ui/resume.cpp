// Resuming a partly coded session: what the coded folder already holds, the
// coder's decision, and whether every raw trial ended up coded.

#include <algorithm>
#include <iostream>
#include <set>

#include "codedsession/folder.hpp"
#include "coding/coding_session.hpp"
#include "coding/ui/app.hpp"
#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "ui/prompts.hpp"

namespace glyphora::coding::ui {

namespace {

// The answers are told apart by their index: these are 0 and 1, and each question below appends
// its own as 2 and the review as 3. Changing the order here means changing the comparisons too.
const QStringList common_answers = {"Quit GlyphoraEncoder", "Delete any encoded trial and start over"};
// After the question's own answers: the coded trials in turn, as saved.
const QString review_answer = "Review the encoded trials, then go on";

// The confirmation of emptying the folder; true when it was emptied.
bool confirm_and_delete(const std::string& coded_dir) {
  if (!glyphora::ui::prompter().question(nullptr, "Delete a session",
                                         "This will delete all your previous work. Are you sure?"))
    return false;
  try {
    // The call returns the names it left in place, which are reported so that a folder not quite
    // empty comes as no surprise.
    for (const std::string& kept : codedsession::delete_coded_session_files(coded_dir))
      glyphora::diag::out() << "Kept " << kept << ": not a file of a coded session" << '\n';
  } catch (const std::exception& e) {
    // Tell the coder what failed and ask again; the folder may be partly emptied.
    glyphora::diag::err() << "Traceback: " << e.what() << '\n';
    glyphora::ui::prompter().critical(nullptr, "Delete a session", QString("Error: %1").arg(e.what()));
    return false;
  }
  return true;
}

}  // namespace

// The test for a coded folder comes first, so one that would also pass as raw is not taken for a
// recorder's folder. No reason against it means the folder is raw.
bool is_recorder_results_dir(const std::string& dir_name) {
  if (codedsession::is_coded_session_folder(dir_name)) return false;
  return !rawsession::why_not_a_raw_folder(dir_name).has_value();
}

// Asks until there is a usable answer. A deletion that was declined or failed brings the question
// back, so ResumeAnswer::all is returned only after the deletion went through without an error. An
// answer outside 0 to 3 also asks again.
ResumeAnswer ask_when_target_directory_contains_data(const std::string& coded_dir, const QStringList& question) {
  for (;;) {
    const int answer = show_question(
        "Target directory is not empty", question,
        common_answers + QStringList{"Go on (encoded trials will override previous encoding)", review_answer}, false);
    if (answer == 0) return ResumeAnswer::quit;
    if (answer == 1 && confirm_and_delete(coded_dir)) return ResumeAnswer::all;
    if (answer == 2) return ResumeAnswer::some;
    if (answer == 3) return ResumeAnswer::review;
  }
}

ResumeAnswer ask_when_session_partially_encoded(const std::string& coded_dir, long long last_coded_trial,
                                                bool some_trials_skipped) {
  QString middle = "The encoded-data folder already contains coding for ";
  // With 1 as the last coded trial the text says "trial #1" and the answer offers trial 2; with 7
  // it says "trials #1-7" and offers trial 8.
  middle += last_coded_trial == 1 ? QString("trial #1") : QString("trials #1-%1").arg(last_coded_trial);
  if (some_trials_skipped) middle += ", although some trials were skipped";
  middle += ".";
  for (;;) {
    const int answer =
        show_question("Target directory is not empty",
                      {"Some of the trials in this session were already encoded.", middle, "What do you want to do?"},
                      common_answers + QStringList{QString("Continue encoding from trial %1").arg(last_coded_trial + 1),
                                                   review_answer},
                      false);
    if (answer == 0) return ResumeAnswer::quit;
    if (answer == 1 && confirm_and_delete(coded_dir)) return ResumeAnswer::all;
    if (answer == 2) return ResumeAnswer::some;
    if (answer == 3) return ResumeAnswer::review;
  }
}

// Returns whether coding should go on, and fills `processed` with the trials to pass over. Both
// outputs are reset first, so an early return leaves no values from a former call. `review` may be
// null when the caller does not need it.
bool mark_processed_trials(const RawDataset& raw_exp, const std::string& coded_dir, std::set<long long>& processed,
                           bool* review) {
  processed.clear();
  if (review) *review = false;
  const auto trials = raw_exp.trials();
  std::vector<long long> raw_nums;
  for (const auto& t : trials) raw_nums.push_back(t->trial_id);

  // Without an index file there is no earlier coding to ask about, so the only condition is that
  // there are raw trials.
  if (!files::is_regular_file(codedsession::trial_index_filename(coded_dir))) return !trials.empty();
  if (is_recorder_results_dir(coded_dir)) {
    glyphora::ui::prompter().critical(
        nullptr, "Invalid folder",
        "The output directory you selected contains data from a GlyphoraRecorder (not GlyphoraEncoder) session. "
        "Please choose a separate directory for storing the encoded session.");
    return false;
  }
  std::vector<long long> coded;
  try {
    coded = codedsession::load_coded_trials_nums(coded_dir);
  } catch (const std::exception& e) {
    glyphora::diag::err() << "Traceback: " << e.what() << '\n';
    glyphora::ui::prompter().critical(nullptr, "Invalid target directory", QString("Error: %1").arg(e.what()));
    return false;
  }
  const std::set<long long> coded_set(coded.begin(), coded.end());
  auto mark_coded = [&]() {
    // Goes through the raw trials, so a coded number that the session does not have never enters
    // `processed`.
    for (const auto& t : trials)
      if (coded_set.count(t->trial_id)) processed.insert(t->trial_id);
  };
  // Going on as asked: every coded trial passed over, or shown as saved.
  auto go_on = [&](ResumeAnswer a) {
    // After ResumeAnswer::all nothing is marked: the coded files were deleted, and every trial is
    // to be coded again.
    if (a == ResumeAnswer::some || a == ResumeAnswer::review) mark_coded();
    if (review) *review = a == ResumeAnswer::review;
    return a != ResumeAnswer::quit;
  };
  const ResumeDecision d = decide_resume(raw_nums, coded);
  switch (d.situation) {
    case ResumeSituation::fresh:
      return true;
    case ResumeSituation::all_coded: {
      // Going on codes every trial again, over the earlier coding.
      const auto a = ask_when_target_directory_contains_data(
          coded_dir,
          {"The destination folder seems to contains the coding of all trials.", "What would you like to do?"});
      // Marking on ResumeAnswer::some would pass over everything and leave nothing to code. With
      // trials 1 to 5 all coded, it therefore leaves `processed` empty, while a review marks all
      // five.
      return a == ResumeAnswer::some ? true : go_on(a);
    }
    case ResumeSituation::skipped_some: {
      const auto a = ask_when_target_directory_contains_data(
          coded_dir, {"The destination folder is not empty.",
                      "It looks as if the session was already encoded, but some trials were skipped.What would you "
                      "like to do?"});
      return go_on(a);
    }
    case ResumeSituation::more_than_raw:
      glyphora::ui::prompter().critical(
          nullptr, "Session was already coded",
          "The encoded-data folder contains the coding of MORE trials than exist in the session. It could be that "
          "you have selected mismatching directories. Please verify and re-run GlyphoraEncoder");
      return false;
    case ResumeSituation::partly_coded: {
      // With raw trials 1 to 5 of which 1 to 3 are coded, both continuing and reviewing mark 1, 2
      // and 3, leaving 4 and 5.
      return go_on(ask_when_session_partially_encoded(coded_dir, d.last_coded, d.some_skipped));
    }
  }
  // Each case above returns, so only a value without a case gets here, and it stops the coding.
  return false;
}

// Lists the missing trials in raw order, each number once: raw 1, 2, 2, 3, 4 with 1 and 3 coded
// gives 2 and 4. An empty list means nothing is missing, while no value means the folder could not
// be read and the coder was told.
std::optional<std::vector<long long>> trials_not_coded(const std::string& encoded_dir,
                                                      const std::vector<RawTrialPtr>& raw_trials) {
  try {
    const auto coded = codedsession::load_coded_trials_nums(encoded_dir);
    const std::set<long long> coded_set(coded.begin(), coded.end());
    std::vector<long long> left;
    std::set<long long> seen;
    for (const auto& t : raw_trials)
      if (!coded_set.count(t->trial_id) && seen.insert(t->trial_id).second) left.push_back(t->trial_id);
    return left;
  } catch (const std::exception& e) {
    glyphora::diag::err() << "Traceback: " << e.what() << '\n';
    glyphora::ui::prompter().critical(nullptr, "Error reading the encoded trials", QString("Error: %1").arg(e.what()));
    return std::nullopt;
  }
}

// The two sets must be equal, so an extra coded trial fails as well as a missing one: raw 1, 2
// against coded 1, 2, 3 is false here, though trials_not_coded gives an empty list. Order and
// repeated numbers do not matter. A read error also gives false, after a message.
bool all_trials_are_coded(const std::string& encoded_dir, const std::vector<RawTrialPtr>& raw_trials) {
  try {
    const auto coded = codedsession::load_coded_trials_nums(encoded_dir);
    const std::set<long long> coded_set(coded.begin(), coded.end());
    std::set<long long> raw_set;
    for (const auto& t : raw_trials) raw_set.insert(t->trial_id);
    return coded_set == raw_set;
  } catch (const std::exception& e) {
    glyphora::diag::err() << "Traceback: " << e.what() << '\n';
    glyphora::ui::prompter().critical(nullptr, "Error reading the encoded trials", QString("Error: %1").arg(e.what()));
    return false;
  }
}

}  // namespace glyphora::coding::ui
