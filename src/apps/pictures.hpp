#pragma once
// What the picture commands (render, report) share: a session folder's
// trials as coded trials, whichever kind of folder it is.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "codedsession/coded_trial.hpp"
#include "analysis/quality.hpp"
#include "rawsession/reader.hpp"
#include "sessions/session_source.hpp"

namespace glyphora::cli {

struct PictureSession {
  std::string dir;
  bool coded = false;
  // A coded folder's sub-trials as coded; a raw folder's trials with the
  // segmentation of the proposal chosen, as sub-trial 1.
  std::vector<codedsession::CodedTrialPtr> trials;
  // The recording, for the data-quality checks: each trial's samples (a
  // coded folder's sub-trials of a trial joined in order), and the trials of
  // a raw folder recorded without a sample.
  std::vector<analysis::RecordedTrial> recording;
  std::vector<long long> empty_trial_ids;

 private:
  friend PictureSession load_picture_session(const std::string&, bool, std::ostream&,
                                             const sessions::ProposalChoice&);
  // What the recording's views of a coded folder's split trials look at.
  std::vector<std::vector<trajectory::TrajectoryPoint>> joined_;
};

// Fails with the reason when the folder is neither kind or cannot be read.
// A raw folder's trials are segmented by `proposal`.
PictureSession load_picture_session(const std::string& dir, bool progress, std::ostream& err,
                                    const sessions::ProposalChoice& proposal = {});

}  // namespace glyphora::cli
