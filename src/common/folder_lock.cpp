/*
 * Makes writers of one folder exclude each other: the constructor opens or creates the lock file
 * and asks for an exclusive lock without waiting, and the destructor gives the lock up and closes
 * the file. The Windows branch locks one byte through handle_, the other branch locks the file
 * with flock through fd_. A constructor that throws never reaches the destructor, so a failed
 * attempt closes what it opened before it throws.
 */
#include "common/folder_lock.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "common/files.hpp"
#include "common/strfmt.hpp"

#ifdef _WIN32
#include <windows.h>
#include <filesystem>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace glyphora::files {

namespace {

std::string busy_message(const std::string& folder, const std::string& holder) {
  const std::string who = holder.empty() ? std::string("another process") : "another process (process " + holder + ")";
  return format("The folder {} is being written by {}; only one program may write a session folder at a time", folder,
                who);
}

}  // namespace

#ifdef _WIN32

FolderLock::FolderLock(const std::string& folder) : folder_(folder) {
  const std::filesystem::path path = fs_path(join(folder, folder_lock_file_name));
  // Sharing read and write lets a second writer open the file too, so that LockFileEx decides who
  // gets the folder.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    throw Error(format("Cannot lock the folder {}: error {}", folder, static_cast<unsigned long>(GetLastError())));
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    CloseHandle(h);
    throw FolderBusy(busy_message(folder, ""));
  }
  handle_ = h;
}

FolderLock::~FolderLock() {
  if (!handle_) return;
  OVERLAPPED at{};
  // The unlock has to name the range that was locked: one byte at offset 0, which the zeroed
  // OVERLAPPED stands for.
  UnlockFileEx(static_cast<HANDLE>(handle_), 0, 1, 0, &at);
  CloseHandle(static_cast<HANDLE>(handle_));
}

#else

namespace {

// The holder's process id as written in the lock file, or empty.
std::string digits_of(const std::string& text) {
  // Stops at the first character that is no digit: "4711\n" gives "4711".
  std::string out;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    out.push_back(c);
  }
  return out;
}

}  // namespace

FolderLock::FolderLock(const std::string& folder) : folder_(folder) {
  const std::string path = join(folder, folder_lock_file_name);
  // O_CLOEXEC keeps a program started later from inheriting the descriptor, which would hold the
  // lock after this process closes its own.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  // A lock file that another user left is still good to lock: the lock needs
  // no right to write it.
  const int first = errno;
  bool left_by_another = false;
  if (fd_ < 0 && first == EACCES) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // ENOENT here means that there is no lock file, so the refusal was about creating it and the
    // first error is the one to report.
    left_by_another = fd_ < 0 && errno != ENOENT;
  }
  if (fd_ < 0) {
    const int why = first;
    if (left_by_another)
      throw Error(format("Cannot lock the folder {}: its lock file {} cannot be opened (Permission denied). It was "
                         "left by another user; once no program of theirs writes the folder, remove the file or let "
                         "them remove it",
                         folder, path));
    throw Error(format("Cannot lock the folder {}: {}", folder, std::strerror(why)));
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // Saved at once, since pread and close may overwrite errno.
    const int why = errno;
    std::string holder;
    char buf[32] = {};
    const ssize_t n = ::pread(fd_, buf, sizeof buf - 1, 0);
    if (n > 0) holder = digits_of(std::string(buf, static_cast<std::size_t>(n)));
    ::close(fd_);
    fd_ = -1;
    if (why == EWOULDBLOCK) throw FolderBusy(busy_message(folder, holder));
    throw Error(format("Cannot lock the folder {}: {}", folder, std::strerror(why)));
  }
  // Who holds it, for a second writer's message; best effort.
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Fails on a descriptor opened read-only; the lock is held all the same and no id is written.
  if (::ftruncate(fd_, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd_, pid.data(), pid.size(), 0);
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

#endif

}  // namespace glyphora::files
