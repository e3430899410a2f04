#pragma once
// Writing imported trials as a raw session folder in the recorder's format.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interchange/imported.hpp"

namespace glyphora::interchange {

// Writes trials one at a time, numbered 1, 2, ... in order, into `raw_dir`:
// the index (trials.csv), one trajectory file per trial, and the targets
// copies ("Original_targets_file_copy.csv", "remaining_targets.csv"). Only
// one trial is held in memory at a time.
//
// Nothing is visible in `raw_dir` before commit(): a new folder is made
// beside it under a hidden name and renamed into place when whole; an empty
// folder that exists (or a link to one) is filled in place, keeping its mode,
// owner and group, from a hidden folder inside it, the index last. Each work
// folder holds a lock while it is written, so that the next import into the
// same place removes what a killed one left (and nothing that is in use).
// A writer destroyed without commit() removes its work.
class RawFolderWriter {
 public:
  // Fails (Error) when `raw_dir` exists and is not an empty folder (our own
  // leftovers aside) or cannot be made.
  explicit RawFolderWriter(const std::string& raw_dir);
  ~RawFolderWriter();
  RawFolderWriter(const RawFolderWriter&) = delete;
  RawFolderWriter& operator=(const RawFolderWriter&) = delete;

  // Writes the trial's trajectory file. Every trial needs its target. Fails
  // (InvalidValue) for a target_id that cannot be part of a file name, or a
  // value that the raw session reader would refuse.
  void add(const ImportedTrial& trial);

  // The targets copies exactly as a session exported by us held them; by
  // default they are made from the trials' targets.
  void keep_targets_copies(std::string original, std::string remaining);

  // The session description file's content (written before the index);
  // none by default.
  void set_description(std::string text);

  // Writes the copies and the index, reads the folder back as the raw
  // session reader does, and puts it in place.
  void commit();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// All trials at once, through a RawFolderWriter.
void write_raw_folder(const std::string& raw_dir, const std::vector<ImportedTrial>& trials);

}  // namespace glyphora::interchange
