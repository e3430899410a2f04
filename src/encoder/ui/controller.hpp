#pragma once
// Codes one raw trial from its first display to the final decision: a queue
// of character lists (a trial split leaves two), one coding window after
// another, every accepted part saved at once.

#include <QString>
#include <deque>
#include <optional>
#include <string>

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

  struct WindowOutcome {
    WindowResult result;
    Segmentation characters;
    WindowPayload payload;
  };
  WindowOutcome try_encode_trial(rawsession::RawTrial& trial, const Segmentation& characters, int sub_trial_num,
                                  const std::optional<QString>& response, bool can_undo = false,
                                  bool can_redo = false);
  std::deque<Segmentation> init_trial_queue(const rawsession::RawTrial& trial) const;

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
