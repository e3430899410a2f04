#pragma once
// The coding application's session in its one window: the walk over the
// trials, for each trial its coding (the proposal first, the parts of a
// split after it), and what the window's results do to them. Edits, undo
// and redo the window makes on the coding itself; every decision (accept,
// skip, move, settings, reset, quit, a stroke to split) comes here, is
// carried out on the coding or the walk, and the window shows in place what
// comes next. Parts without ink are saved on the way, without showing.

#include <QString>
#include <optional>
#include <string>

#include "encoder/coding_session.hpp"
#include "encoder/dataio.hpp"
#include "encoder/ui/trial_window.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::encoder::ui {

class CodingController {
 public:
  explicit CodingController(dataio::CodedFolder& out, std::optional<std::string> dataset_title = std::nullopt);

  // Codes the walk's trials until it leaves the session (true) or the coder
  // quits (false); the window runs once for all of them.
  bool code(TrialWalk& walk);
  // Codes one trial and says how its coding ended (no window for a trial
  // without ink).
  TrialOutcome encode(rawsession::RawTrial& trial);

  TrialEncodingWindow& window() { return window_; }

  // Where the trial stands in the session, for the window's status line.
  struct SessionPlace {
    long long position = 0, total = 0, coded = 0;
  };
  std::optional<SessionPlace> place;

 private:
  void on_result(WindowResult result, const WindowPayload& payload);
  // Shows the trial's next part with ink; false when none is left.
  bool show_next_part();
  // The walk's next trial with ink, shown; false when the walk is done.
  bool begin_next_trial();
  void trial_ended(TrialOutcome outcome);
  QString place_text() const;

  dataio::CodedFolder& out_;
  TrialEncodingWindow window_;
  std::optional<TrialCoding> coding_;
  TrialWalk* walk_ = nullptr;            // while code() runs
  bool walk_done_ = false;
  std::optional<TrialOutcome> outcome_;  // encode(): how the trial ended
};

}  // namespace glyphora::encoder::ui
