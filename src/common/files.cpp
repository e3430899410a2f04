#include "common/files.hpp"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "common/error.hpp"
#include "common/folder_lock.hpp"
#include "common/strfmt.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace glyphora::files {

namespace {

#ifdef _WIN32
int os_open(const std::string& path, int flags) {
  return ::_wopen(fs_path(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
long long os_write(int fd, const char* data, std::size_t n) {
  // One call writes at most 2 GiB.
  return ::_write(fd, data, static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30)));
}
int os_sync(int fd) {
  if (FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)))) return 0;
  errno = EIO;
  return -1;
}
int os_close(int fd) { return ::_close(fd); }
long long os_end(int fd) { return ::_lseeki64(fd, 0, SEEK_END); }
bool os_truncate(int fd, long long size) { return ::_chsize_s(fd, size) == 0; }
constexpr int create_flags = _O_WRONLY | _O_CREAT | _O_TRUNC;
constexpr int append_flags = _O_WRONLY | _O_CREAT | _O_APPEND;
constexpr int write_flags = _O_WRONLY;
#else
int os_open(const std::string& path, int flags) { return ::open(path.c_str(), flags | O_CLOEXEC, 0666); }
long long os_write(int fd, const char* data, std::size_t n) { return ::write(fd, data, n); }
int os_sync(int fd) { return ::fsync(fd); }
int os_close(int fd) { return ::close(fd); }
long long os_end(int fd) { return ::lseek(fd, 0, SEEK_END); }
bool os_truncate(int fd, long long size) { return ::ftruncate(fd, size) == 0; }
constexpr int create_flags = O_WRONLY | O_CREAT | O_TRUNC;
// A session's own tables are appended to and cut back in place, never
// through a link: one planted in the folder would lead the writes outside.
constexpr int append_flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW;
constexpr int write_flags = O_WRONLY | O_NOFOLLOW;
#endif

std::string reason() {
#ifndef _WIN32
  if (errno == ELOOP) return "it is a symbolic link, and a session's own files must be files of their own";
#endif
  return std::strerror(errno);
}

DiskStepHook& disk_step_hook() {
  static DiskStepHook hook;
  return hook;
}

// Whether the hook fails this step (errno then says an I/O error).
bool step_fails(DiskStep step) {
  if (!disk_step_hook() || !disk_step_hook()(step)) return false;
  errno = EIO;
  return true;
}

// The hook is asked first, so a step that it fails never reaches the real call.
int sync_file(int fd) { return step_fails(DiskStep::sync) ? -1 : os_sync(fd); }
bool truncate_to(int fd, long long size) { return !step_fails(DiskStep::truncate) && os_truncate(fd, size); }

// Writes everything, retrying short writes; false on failure with errno set.
bool write_all(int fd, std::string_view content) {
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    // Asked on each pass: content that goes out in three pieces gives three write steps, and empty
    // content gives none.
    if (step_fails(DiskStep::write)) return false;
    const long long n = os_write(fd, p, left);
    if (n < 0) {
      // A signal arrived before a byte was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // If 4 of 10 bytes went out, the next pass starts at the fifth with 6 left.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// A hidden sibling ".name.tmp-<random>": readers that list the folder can
// tell a leftover of a killed rewrite from the folder's own files.
std::string temporary_sibling(const std::string& path) {
  // One generator, seeded once, serves the whole process. A 64-bit number has at most 16 hex
  // digits, the limit that temporary_leftover_of checks.
  static std::mt19937_64 rng{std::random_device{}()};
  const fs::path p = fs_path(path);
  std::ostringstream name;
  name << "." << utf8_of(p.filename()) << ".tmp-" << std::hex << rng();
  // The same parent folder normally means the same file system, without which a rename cannot
  // replace the target in one step.
  return utf8_of(p.parent_path() / fs_path(name.str()));
}

// Puts `from` in the place of `to` in one step.
void rename_over(const std::string& from, const std::string& to, std::error_code& ec) {
  if (step_fails(DiskStep::rename)) {
    ec = std::make_error_code(std::errc::io_error);
    return;
  }
#ifdef _WIN32
  // Written through: the move is on disk when the call returns.
  if (MoveFileExW(fs_path(from).c_str(), fs_path(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    ec.clear();
  else
    ec = std::error_code(static_cast<int>(GetLastError()), std::system_category());
#else
  // On POSIX systems this replaces an existing target atomically: whoever opens `to` gets the old
  // file or the new one.
  fs::rename(from, to, ec);
#endif
}

// Serves failure paths and a destructor, where an error of the cleanup must neither throw nor hide
// the first failure.
void remove_quietly(const std::string& path) {
  std::error_code ec;
  fs::remove(fs_path(path), ec);
}

// Makes the rename itself durable. Best effort: some file systems refuse it.
void sync_parent_folder(const std::string& path) {
#ifndef _WIN32
  std::string dir = fs::path(path).parent_path().string();
  // A bare name such as "a.csv" has an empty parent path, which cannot be opened; its folder is
  // the current one.
  if (dir.empty()) dir = ".";
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
#else
  (void)path;
#endif
}

// The rewritten file must not become readable by others (a 600 file stays
// 600), so the temporary file takes the original's mode before any byte is
// written; the owner too where the process may set it (root, or unchanged).
void keep_mode_and_owner(const std::string& path, int fd) {
#ifndef _WIN32
  struct stat original {};
  // Without an original there is nothing to copy, and the new file keeps the mode it was created
  // with.
  if (::stat(path.c_str(), &original) != 0 || !S_ISREG(original.st_mode)) return;
  // The owner is set before the mode, because a change of owner may clear the set-user-ID and
  // set-group-ID bits.
  if (::fchown(fd, original.st_uid, original.st_gid) != 0) {
    // Not allowed to give the file away; the group alone may still be ours.
    (void)!::fchown(fd, static_cast<uid_t>(-1), original.st_gid);
  }
  ::fchmod(fd, original.st_mode & 07777);
#else
  (void)path;
  (void)fd;
#endif
}

}  // namespace

std::filesystem::path fs_path(std::string_view utf8) {
#ifdef _WIN32
  // A plain char string would be read in the system's code page on Windows, so the bytes are
  // marked as UTF-8.
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
#else
  return fs::path(std::string(utf8));
#endif
}

std::string utf8_of(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string u = path.u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
#else
  return path.string();
#endif
}

// An absolute `name` wins over `dir`: with POSIX paths, join("data", "/b.csv") gives "/b.csv".
std::string join(std::string_view dir, std::string_view name) { return utf8_of(fs_path(dir) / fs_path(name)); }

std::string read_file(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs_path(path);
  // POSIX systems let a folder be opened for reading and fail at the read, so it is refused here
  // with a clear message.
  if (fs::is_directory(p, ec)) throw Error(format("Cannot read file {}: it is a folder", path));
  std::ifstream in(p, std::ios::binary);
  if (!in) throw Error(format("Cannot read file {}: {}", path, reason()));
  // One read of the size the file has; whatever was added meanwhile after it.
  std::string out;
  const std::uintmax_t size = fs::file_size(p, ec);
  if (!ec && size > 0) {
    out.resize(static_cast<std::size_t>(size));
    in.read(out.data(), static_cast<std::streamsize>(size));
    // A file that shrank after file_size gives fewer bytes; the cut removes the zeros that the
    // first resize put there.
    out.resize(static_cast<std::size_t>(in.gcount()));
  }
  // After exactly `size` bytes the stream is still good, so the loop reads on until the end; this
  // also covers special files that report no size. Testing gcount keeps the last partial block:
  // 70000 further bytes arrive as 65536 and then 4464.
  char more[1 << 16];
  while (in && (in.read(more, sizeof more) || in.gcount() > 0)) out.append(more, static_cast<std::size_t>(in.gcount()));
  // Reaching the end sets the eof and fail bits in a normal read, so the bad bit alone tells a
  // real failure.
  if (in.bad()) throw Error(format("Cannot read file {}: {}", path, reason()));
  return out;
}

std::string read_first_line(const std::string& path) {
  PieceReader file(path);
  std::string head;
  for (;;) {
    const std::string piece = file.read(1 << 16);
    head += piece;
    if (piece.find('\n') != std::string::npos || piece.size() < (1u << 16)) return head;
  }
}

PieceReader::PieceReader(const std::string& path) : path_(path) {
  std::error_code ec;
  const fs::path p = fs_path(path);
  if (fs::is_directory(p, ec)) throw Error(format("Cannot read file {}: it is a folder", path));
  in_ = std::make_unique<std::ifstream>(p, std::ios::binary);
  if (!*in_) throw Error(format("Cannot read file {}: {}", path, reason()));
  const std::uintmax_t size = fs::file_size(p, ec);
  size_ = ec ? 0 : static_cast<std::uint64_t>(size);
}

PieceReader::PieceReader(PieceReader&&) noexcept = default;
PieceReader& PieceReader::operator=(PieceReader&&) noexcept = default;
PieceReader::~PieceReader() = default;

std::string PieceReader::read(std::size_t n) {
  std::string out(n, '\0');
  in_->read(out.data(), static_cast<std::streamsize>(n));
  out.resize(static_cast<std::size_t>(in_->gcount()));
  if (in_->bad()) throw Error(format("Cannot read file {}: {}", path_, reason()));
  return out;
}

std::string PieceReader::read_at(std::uint64_t offset, std::size_t n) {
  in_->clear();
  in_->seekg(static_cast<std::streamoff>(offset));
  if (!*in_) throw Error(format("Cannot read file {}: {}", path_, reason()));
  return read(n);
}

bool is_regular_file(const std::string& path) {
  // With an error code the query gives false for a missing or unreachable path and does not throw.
  std::error_code ec;
  return fs::is_regular_file(fs_path(path), ec);
}

bool is_directory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(fs_path(path), ec);
}

void set_disk_step_hook(DiskStepHook hook) { disk_step_hook() = std::move(hook); }

// The order of steps matters: if the rename reached the disk before the content, a crash could
// leave a partial file under the final name. Until the rename succeeds, `path` is untouched, and a
// failure removes the temporary file. The rename would replace a link itself, which is why
// write_output resolves links first.
void replace_file(const std::string& path, std::string_view content) {
  const std::string tmp = temporary_sibling(path);
  const int fd = os_open(tmp, create_flags);
  if (fd < 0) throw Error(format("Cannot write file {}: {}", path, reason()));
  keep_mode_and_owner(path, fd);
  if (!write_all(fd, content) || sync_file(fd) != 0) {
    const std::string why = reason();
    os_close(fd);
    remove_quietly(tmp);
    throw Error(format("Cannot write file {}: {}", path, why));
  }
  // Some file systems report a delayed write error only at the close, so a failure here still
  // stops the rename.
  if (os_close(fd) != 0) {
    const std::string why = reason();
    remove_quietly(tmp);
    throw Error(format("Cannot write file {}: {}", path, why));
  }
  std::error_code ec;
  rename_over(tmp, path, ec);
  if (ec) {
    remove_quietly(tmp);
    throw Error(format("Cannot write file {}: {}", path, ec.message()));
  }
  sync_parent_folder(path);
}

namespace {

// The descriptor links of the system (/dev/stdout, /dev/fd/N, /proc/PID/fd/N)
// name an open file: what they resolve to is not a file to be replaced, even
// a regular one, since the process that holds it would keep writing the old.
bool through_descriptor_link(const fs::path& path) {
  std::error_code ec;
  fs::path at = path;
  // The limit on hops ends a cycle of links.
  for (int hops = 0; hops < 40; ++hops) {
    // Each hop is compared as text before it is followed, since resolving the whole chain at once
    // would lose the descriptor link on the way. With out.txt linked to /dev/fd/1, the first round
    // finds no match and the second one does. Everything under /proc/ counts, not just its fd
    // folders.
    const std::string text = at.lexically_normal().generic_string();
    if (text.rfind("/proc/", 0) == 0 || text.rfind("/dev/fd/", 0) == 0 || text == "/dev/stdout" ||
        text == "/dev/stderr")
      return true;
    if (!fs::is_symlink(fs::symlink_status(at, ec))) return false;
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) return false;
    // A relative target counts from the folder of the link: /a/link pointing to ../b gives
    // /a/../b, which the next round normalises to /b.
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return false;
}

// Unlike create_flags, these do not truncate, so a regular file behind a descriptor link keeps its
// content.
int through_flags(bool append) {
#ifdef _WIN32
  return _O_WRONLY | _O_CREAT | (append ? _O_APPEND : 0);
#else
  return O_WRONLY | O_CREAT | (append ? O_APPEND : 0);
#endif
}

// Opens with `flags`, writes everything and closes; a failure says
// "Cannot write NOUN PATH" and why.
void write_closed(const std::string& path, int flags, std::string_view content, std::string_view noun) {
  const int fd = os_open(path, flags);
  if (fd < 0) throw Error(format("Cannot write {}{}: {}", noun, path, reason()));
  if (!write_all(fd, content)) {
    const std::string why = reason();
    os_close(fd);
    throw Error(format("Cannot write {}{}: {}", noun, path, why));
  }
  if (os_close(fd) != 0) throw Error(format("Cannot write {}{}: {}", noun, path, reason()));
}

void write_through(const std::string& path, std::string_view content, bool append) {
  write_closed(path, through_flags(append), content, "");
}

// Where an output file the user named goes: replaced at `target` (the path,
// or the regular file a link names), or written through (appended to for a
// regular file behind a descriptor link).
struct OutputWay {
  bool through = false, append = false;
  std::string target;
};

// An output over a lock would break the next writer's exclusion; over a
// journal, the next reader's rollback.
void refuse_bookkeeping(const std::string& path, const fs::path& file) {
  if (is_bookkeeping_file_name(utf8_of(file.filename())))
    throw Error(format("Cannot write {}: {} is Glyphora's own bookkeeping (a folder's lock or save journal)", path,
                       utf8_of(file)));
}

OutputWay output_way(const std::string& path) {
  OutputWay way{false, false, path};
  std::error_code ec;
  const fs::path p = fs_path(path);
  refuse_bookkeeping(path, p);
  const fs::file_status own = fs::symlink_status(p, ec);
  if (!fs::exists(own) || fs::is_regular_file(own)) return way;
  if (fs::is_directory(own)) throw Error(format("Cannot write {}: it is a folder", path));
  const fs::file_status target = fs::status(p, ec);
  if (fs::is_directory(target)) throw Error(format("Cannot write {}: it is a link to a folder", path));
  const bool descriptor = through_descriptor_link(p);
  if (fs::is_symlink(own) && fs::is_regular_file(target) && !descriptor) {
    const fs::path resolved = fs::canonical(p, ec);
    if (ec) throw Error(format("Cannot write {}: {}", path, ec.message()));
    refuse_bookkeeping(path, resolved);
    way.target = utf8_of(resolved);
    return way;
  }
  // A regular file behind a descriptor link is the shell's redirection:
  // appended to, so that ">>" keeps what the file held.
  way.through = true;
  way.append = descriptor && fs::is_regular_file(target);
  return way;
}

// The temporary files of outputs being written, for an interrupt to remove:
// fixed slots of plain pointers, as a signal handler may only read memory.
constexpr int temporary_slots = 16;
std::atomic<const char*> temporaries[temporary_slots];

int hold_temporary(const std::string& tmp) {
  for (int i = 0; i < temporary_slots; ++i) {
    const char* none = nullptr;
    if (temporaries[i].compare_exchange_strong(none, tmp.c_str())) return i;
  }
  return -1;
}

void release_temporary(int slot) {
  if (slot >= 0) temporaries[slot].store(nullptr);
}

#ifndef _WIN32
void remove_temporaries_and_end(int signal_number) {
  for (auto& t : temporaries)
    if (const char* path = t.load()) ::unlink(path);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}
#endif

// A killed earlier run to the same output left its temporary file beside
// it: the next run to that place removes it.
void remove_leftovers_of(const std::string& target) {
  std::error_code ec;
  const fs::path p = fs_path(target);
  const std::string name = utf8_of(p.filename());
  const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const auto of = temporary_leftover_of(utf8_of(e.path().filename()));
    if (of && *of == name && fs::is_regular_file(e.symlink_status(ec))) fs::remove(e.path(), ec);
  }
}

}  // namespace

void remove_temporaries_when_interrupted() {
#ifndef _WIN32
  struct sigaction action {};
  action.sa_handler = remove_temporaries_and_end;
  sigemptyset(&action.sa_mask);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
#endif
}

bool is_bookkeeping_file_name(std::string_view name) {
  return name == folder_lock_file_name || name == save_journal_name;
}

bool is_stream_output(const std::string& path) {
  std::error_code ec;
  const fs::path p = fs_path(path);
  if (through_descriptor_link(p)) return true;
  // Also where a folder on the way is a link (a link to /dev/fd, "..").
  const fs::path parent = fs::weakly_canonical(fs::absolute(p, ec).parent_path(), ec);
  if (!ec && through_descriptor_link(parent / p.filename())) return true;
  const fs::file_status st = fs::status(p, ec);
  return fs::exists(st) && !fs::is_regular_file(st) && !fs::is_directory(st);
}

namespace {

// Where a path leads: the folders on the way resolved, then the last name's
// links followed, also to a target that is not there yet.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path at = fs::absolute(path, ec);
  for (int hops = 0; hops < 40; ++hops) {
    const fs::path parent = fs::weakly_canonical(at.parent_path(), ec);
    at = (ec ? at.parent_path() : parent) / at.filename();
    if (!fs::is_symlink(fs::symlink_status(at, ec))) break;
    const fs::path next = fs::read_symlink(at, ec);
    if (ec) break;
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return at.lexically_normal();
}

}  // namespace

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  const fs::path pa = fs_path(a), pb = fs_path(b);
  return fs::equivalent(pa, pb, ec) || resolved(pa) == resolved(pb);
}

void write_output(const std::string& path, std::string_view content) {
  const OutputWay way = output_way(path);
  if (way.through) {
    write_through(path, content, way.append);
  } else {
    remove_leftovers_of(way.target);
    replace_file(way.target, content);
  }
}

StreamedOutput::StreamedOutput(const std::string& path) : path_(path) {
  const OutputWay way = output_way(path);
  target_ = way.target;
  if (way.through) {
    fd_ = os_open(path, through_flags(way.append));
    if (fd_ < 0) throw Error(format("Cannot write {}: {}", path, reason()));
    return;
  }
  remove_leftovers_of(target_);
  tmp_ = temporary_sibling(target_);
  slot_ = hold_temporary(tmp_);
  fd_ = os_open(tmp_, create_flags);
  if (fd_ < 0) throw Error(format("Cannot write file {}: {}", path, reason()));
  keep_mode_and_owner(target_, fd_);
}

StreamedOutput::~StreamedOutput() {
  if (fd_ >= 0) os_close(fd_);
  if (!tmp_.empty()) remove_quietly(tmp_);
  release_temporary(slot_);
}

void StreamedOutput::write(std::string_view piece) {
  if (fd_ < 0) throw Error(format("Cannot write {}: it is closed", path_));
  if (!write_all(fd_, piece)) throw Error(format("Cannot write {}: {}", path_, reason()));
  written_ += piece.size();
#ifdef __linux__
  // The disk is given what is written as it comes, so that the flush at the
  // end waits for the last piece only. (A hint: a failure shows at the flush.)
  if (!tmp_.empty() && written_ - handed_ >= (16u << 20)) {
    (void)::sync_file_range(fd_, static_cast<off_t>(handed_), static_cast<off_t>(written_ - handed_),
                            SYNC_FILE_RANGE_WRITE);
    handed_ = written_;
  }
#endif
}

void StreamedOutput::sync() {
  if (fd_ < 0) return;
  if (tmp_.empty()) {
    const int fd = fd_;
    fd_ = -1;
    if (os_close(fd) != 0) throw Error(format("Cannot write {}: {}", path_, reason()));
    return;
  }
  if (sync_file(fd_) != 0) throw Error(format("Cannot write file {}: {}", path_, reason()));
  const int fd = fd_;
  fd_ = -1;
  if (os_close(fd) != 0) throw Error(format("Cannot write file {}: {}", path_, reason()));
}

void StreamedOutput::commit() {
  sync();
  if (tmp_.empty()) return;
  std::error_code ec;
  rename_over(tmp_, target_, ec);
  if (ec) throw Error(format("Cannot write file {}: {}", path_, ec.message()));
  release_temporary(slot_);
  slot_ = -1;
  tmp_.clear();
  sync_parent_folder(target_);
}

namespace {

// Appends with one write call, flushed to disk when asked.
void append(const std::string& path, std::string_view content, bool flush) {
  const int fd = os_open(path, append_flags);
  if (fd < 0) throw Error(format("Cannot append to file {}: {}", path, reason()));
  const long long size_before = os_end(fd);
  if (!write_all(fd, content) || (flush && sync_file(fd) != 0)) {
    const std::string why = reason();
    // A write cut short (a full disk, a size limit) must not leave a torn
    // row behind: the file goes back to its earlier end.
    if (size_before >= 0) (void)truncate_to(fd, size_before);
    os_close(fd);
    throw Error(format("Cannot append to file {}: {}", path, why));
  }
  if (os_close(fd) != 0) throw Error(format("Cannot append to file {}: {}", path, reason()));
}

}  // namespace

void append_to_file(const std::string& path, std::string_view content) { append(path, content, true); }

void append_to_file_unflushed(const std::string& path, std::string_view content) { append(path, content, false); }

void write_file_unflushed(const std::string& path, std::string_view content) {
  write_closed(path, create_flags | write_flags, content, "file ");
}

void flush_files(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  if (step_fails(DiskStep::sync)) throw Error(format("Cannot flush file {}: {}", paths.front(), reason()));
#ifdef __linux__
  // One flush of the file system writes every file and folder entry back.
  const int fd = os_open(paths.front(), O_RDONLY);
  if (fd < 0) throw Error(format("Cannot flush file {}: {}", paths.front(), reason()));
  const int done = ::syncfs(fd);
  const std::string why = done != 0 ? reason() : std::string();
  os_close(fd);
  if (done != 0) throw Error(format("Cannot flush file {}: {}", paths.front(), why));
#else
  for (const std::string& path : paths) {
    const int fd = os_open(path, write_flags);
    if (fd < 0 || os_sync(fd) != 0) {
      const std::string why = reason();
      if (fd >= 0) os_close(fd);
      throw Error(format("Cannot flush file {}: {}", path, why));
    }
    os_close(fd);
  }
  for (const std::string& path : paths) sync_parent_folder(path);
#endif
}

// The file must exist, since write_flags does not create it. A `size` beyond the present end
// lengthens it with zero bytes.
void truncate_file(const std::string& path, std::uint64_t size) {
  const int fd = os_open(path, write_flags);
  if (fd < 0) throw Error(format("Cannot write file {}: {}", path, reason()));
  if (!truncate_to(fd, static_cast<long long>(size)) || sync_file(fd) != 0) {
    const std::string why = reason();
    os_close(fd);
    throw Error(format("Cannot write file {}: {}", path, why));
  }
  if (os_close(fd) != 0) throw Error(format("Cannot write file {}: {}", path, reason()));
}

void remove_file(const std::string& path) {
  std::error_code ec;
  if (step_fails(DiskStep::remove))
    ec = std::make_error_code(std::errc::io_error);
  else
    fs::remove(fs_path(path), ec);
  // A file that is already gone counts as deleted.
  if (ec && ec != std::errc::no_such_file_or_directory)
    throw Error(format("Cannot delete file {}: {}", path, ec.message()));
  sync_parent_folder(path);
}

std::optional<FileStamp> stamp(const std::string& path) {
#ifndef _WIN32
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp s;
  s.regular = S_ISREG(st.st_mode);
  s.size = static_cast<std::uint64_t>(st.st_size);
  // Device and inode together identify the file behind the path: after replace_file the same path
  // leads to another inode.
  s.device = static_cast<std::uint64_t>(st.st_dev);
  s.inode = static_cast<std::uint64_t>(st.st_ino);
  // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005.
  s.modified_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  // The change time also moves when a program sets the modification time back, so it reveals a
  // write that modified_ns would hide.
  s.changed_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  return s;
#else
  std::error_code ec;
  const fs::path p = fs_path(path);
  const fs::file_status status = fs::status(p, ec);
  if (ec || !fs::exists(status)) return std::nullopt;
  FileStamp s;
  s.regular = fs::is_regular_file(status);
  if (s.regular) s.size = fs::file_size(p, ec);
  // Counted in the file clock's own ticks and from its own epoch, so it is comparable only with
  // stamps from this branch. Device, inode and changed_ns keep their defaults.
  s.modified_ns = static_cast<long long>(fs::last_write_time(p, ec).time_since_epoch().count());
  return s;
#endif
}

std::optional<std::string> temporary_leftover_of(std::string_view name) {
  // Exactly ".{name}.tmp-{hex digits}", as temporary_sibling makes them.
  const std::size_t mark = name.rfind(".tmp-");
  // A mark below 2 would leave no name between the leading dot and the suffix. In ".a.csv.tmp-1f"
  // the mark is 6, the digits are "1f" and the result is "a.csv".
  if (name.size() < 2 || name[0] != '.' || mark == std::string_view::npos || mark < 2) return std::nullopt;
  const std::string_view digits = name.substr(mark + 5);
  if (digits.empty() || digits.size() > 16) return std::nullopt;
  for (char c : digits)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  return std::string(name.substr(1, mark - 1));
}

bool is_temporary_leftover(std::string_view name) { return temporary_leftover_of(name).has_value(); }

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Both separators are refused on every platform, so a name gets the same answer wherever it is
  // checked.
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  // System calls end a name at the first NUL, so the file opened would not be the one the full
  // name says.
  if (name.find('\0') != std::string_view::npos) return false;
  // "C:name" is relative to a drive's current folder on Windows.
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return false;
  return true;
}

namespace {

const char* kind_of(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory: return "a folder";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    default: return "an entry of an unknown kind";
  }
}

}  // namespace

std::optional<std::string> entry_problem(const std::string& folder, std::string_view name) {
  const fs::path path = fs_path(folder) / fs_path(name);
  std::error_code ec;
  const fs::file_status own = fs::symlink_status(path, ec);
  // An absent entry is no problem here, and neither is a link whose target is missing.
  if (ec || !fs::exists(own)) return std::nullopt;
  if (fs::is_symlink(own)) {
    const fs::file_status target = fs::status(path, ec);
    if (ec || !fs::exists(target)) return std::nullopt;
    const fs::path resolved = fs::canonical(path, ec);
    // Both paths are made canonical, since the folder itself may be reached through a link and the
    // comparison below works on text. If the first call failed, the second is skipped so that `ec`
    // keeps its error.
    const fs::path inside = ec ? fs::path() : fs::canonical(fs_path(folder), ec);
    if (ec) return format("it is a link that cannot be followed ({})", ec.message());
    const fs::path relative = resolved.lexically_relative(inside);
    // For the folder /data, a link to /data/sub/a.csv gives "sub/a.csv" and passes, while
    // /other/b.csv gives "../other/b.csv" and is refused. Whole path elements are compared, so a
    // name that merely starts with two dots stays inside. An empty result means that no relative
    // path exists.
    if (relative.empty() || relative.is_absolute() || *relative.begin() == "..")
      return format("it is a link to {}, outside the folder", utf8_of(resolved));
    if (!fs::is_regular_file(target))
      return format("it is a link to {}, which is {}", utf8_of(resolved), kind_of(target.type()));
    return std::nullopt;
  }
  if (!fs::is_regular_file(own)) return format("it is {}, not a file", kind_of(own.type()));
  return std::nullopt;
}

std::optional<std::string> portable_name_problem(std::string_view name) {
  // The size is in bytes, not letters: 128 letters of two UTF-8 bytes each make 256 and are
  // refused.
  if (name.size() > 255) return format("it is {} bytes long, more than the 255 that file systems allow", name.size());
  for (char c : name) {
    // Where char is signed, the bytes of non-ASCII letters are negative and would pass for control
    // characters without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return std::string("it holds a control character");
    if (c == '/' || c == '\\') return std::string("it holds a folder separator");
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
      return format("it holds the character {}, which some systems do not allow in file names", c);
  }
  return std::nullopt;
}

}  // namespace glyphora::files
