#pragma once
// One writer per folder: a process that writes a session folder holds an
// advisory lock on the lock file ".glyphora.lock" inside it for as long as it
// writes. The operating system drops the lock when the process ends, however
// it ends, so a killed writer never leaves the folder locked. The file itself
// stays (removing it would let two processes lock two different files); it
// holds the process id of the last holder, for the message a second writer
// gets.

#include <string>
#include <string_view>

#include "common/error.hpp"

namespace glyphora::files {

inline constexpr std::string_view folder_lock_file_name = ".glyphora.lock";

// Another process (or another lock of this one) writes the folder.
class FolderBusy : public Error {
 public:
  using Error::Error;
};

class FolderLock {
 public:
  // Takes the folder's lock at once, or fails: FolderBusy naming the folder
  // (and the holder's process id when it is known), Error when the lock file
  // cannot be made.
  explicit FolderLock(const std::string& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  int fd_ = -1;
  void* handle_ = nullptr;  // Windows
};

}  // namespace glyphora::files
