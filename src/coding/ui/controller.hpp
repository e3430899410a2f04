#pragma once
// The coding application's session in its one window. The session below
// Qt (`CodingSession`) walks the trials and holds the coding of the trial at
// hand; the window makes edits, undo and redo on that coding itself, and
// every decision (accept, skip, move, settings, reset, quit, a stroke to
// split) comes here, is carried out on the session, and the window shows in
// place what comes next.

#include <QString>
#include <QTimer>
#include <future>
#include <optional>
#include <set>
#include <string>

#include "codedsession/folder.hpp"
#include "coding/coding_session.hpp"
#include "coding/ui/trial_window.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::coding::ui {

class CodingController {
 public:
  explicit CodingController(codedsession::CodedFolder& out, std::optional<std::string> dataset_title = std::nullopt);
  // Waits for a learning still running: it reads the folder.
  ~CodingController();
  CodingController(const CodingController&) = delete;
  CodingController& operator=(const CodingController&) = delete;

  // Codes the trials not yet coded until the walk leaves the session (true)
  // or the coder quits (false); the window runs once for all of them.
  // With `review`, the coded trials come in turn too, as saved.
  bool code(const std::vector<rawsession::RawTrialPtr>& trials, const std::set<long long>& coded = {},
            bool review = false);
  // Codes one trial and says how its coding ended (no window for a trial
  // without ink).
  TrialOutcome encode(rawsession::RawTrial& trial);

  TrialEncodingWindow& window() { return window_; }

  // Where the trial stands in the session, for the window's status line
  // (code() keeps it; encode() shows what it is given).
  struct SessionPlace {
    long long position = 0, total = 0, coded = 0;
  };
  std::optional<SessionPlace> place;

 private:
  void on_result(WindowResult result, const WindowPayload& payload);
  void show_part();
  void trial_ended(TrialOutcome outcome);
  // The walk's next trial shown, or the window ended when there is none.
  void show_next_trial();
  // Learning in the background, where the build can learn: after every so
  // many accepted words a model is learned from the folder; once learned,
  // it is kept with the folder and proposes the trials that follow.
  void word_accepted();
  void take_learned_model();
  std::size_t accepted_since_ = 0;
  std::future<std::optional<coding::LettersModel>> learning_;
  QTimer learning_poll_;

  codedsession::CodedFolder& out_;
  TrialEncodingWindow window_;
  std::optional<CodingSession> session_;
  bool one_trial_ = false;               // encode(): the session ends with the trial
  std::optional<TrialOutcome> outcome_;  // how it ended
  bool walk_done_ = false;
};

}  // namespace glyphora::coding::ui
