#pragma once
// Codes one raw trial from its first display to the final decision: one
// coding window after another on the part the trial's coding shows, each
// window's result turned into a call on that coding (edits, undo, accepting,
// skipping), every accepted part saved at once.

#include <QString>
#include <deque>
#include <optional>
#include <string>

#include "encoder/coding_session.hpp"
#include "encoder/dataio.hpp"
#include "encoder/segmentation.hpp"
#include "encoder/ui/trial_window.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::encoder::ui {

class CodeSingleTrial {
 public:
  explicit CodeSingleTrial(dataio::CodedFolder& out, std::optional<std::string> dataset_title = std::nullopt)
      : coded_folder(out), dataset_title(std::move(dataset_title)) {}

  TrialOutcome encode(rawsession::RawTrial& trial);

  // One window on the part the coding shows, and what it closed with.
  struct WindowOutcome {
    WindowResult result;
    WindowPayload payload;
    std::string response;  // the window's response, for next_trial
  };
  WindowOutcome try_encode_trial(const TrialCoding& coding);

  dataio::CodedFolder& coded_folder;
  int inner_margin = 25;
  int outer_margin = 25;
  std::optional<std::string> dataset_title;
  // Where the trial stands in the session, for the window's status line.
  struct SessionPlace {
    long long position = 0, total = 0, coded = 0;
  };
  std::optional<SessionPlace> place;
};

}  // namespace glyphora::encoder::ui
