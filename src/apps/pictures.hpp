#pragma once
// What the picture commands (render, report) share: a session folder's
// trials as coded trials, whichever kind of folder it is.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "encoder/datatypes.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::cli {

struct PictureSession {
  std::string dir;
  bool coded = false;
  // A coded folder's sub-trials as coded; a raw folder's trials with the
  // segmentation the coding window proposes, as sub-trial 1.
  std::vector<encoder::CodedTrialPtr> trials;
  // The recording, for the data-quality checks: a raw folder as read; a
  // coded folder's sub-trials of each trial joined in order.
  rawsession::RawDataset recording;
};

// Fails with the reason when the folder is neither kind or cannot be read.
PictureSession load_picture_session(const std::string& dir, bool progress, std::ostream& err);

}  // namespace glyphora::cli
