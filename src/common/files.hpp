#pragma once
// File system helpers: whole-file reads, crash-safe rewrites and single-write
// appends, and the test that turns a name read from a file into a path only
// when it stays inside its folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glyphora::files {

// Joins a folder and a file name with the platform's separator.
std::string join(std::string_view dir, std::string_view name);

// Paths travel as UTF-8 text. These turn them into the library's paths and
// back: on Windows through the wide form the system's calls take, since a
// narrow path would be read in the ANSI code page (a folder under a Hebrew
// user name would not be found).
std::filesystem::path fs_path(std::string_view utf8);
std::string utf8_of(const std::filesystem::path& path);

// The whole content; fails naming the file and the reason.
std::string read_file(const std::string& path);

bool is_regular_file(const std::string& path);

// The file's first line (and a little more): what a check of a table's
// header reads of a table of any size. Fails as read_file does.
std::string read_first_line(const std::string& path);

// A file read a piece at a time, for files too large to hold whole. Fails
// naming the file and the reason, as read_file does.
class PieceReader {
 public:
  explicit PieceReader(const std::string& path);
  PieceReader(PieceReader&&) noexcept;
  PieceReader& operator=(PieceReader&&) noexcept;
  ~PieceReader();
  // The file's size when opened.
  std::uint64_t size() const { return size_; }
  // Up to `n` bytes from where the last read ended (fewer only at the end).
  std::string read(std::size_t n);
  // The `n` bytes from `offset` (fewer past the end); the next read() goes on from there.
  std::string read_at(std::uint64_t offset, std::size_t n);

 private:
  std::string path_;
  std::unique_ptr<std::ifstream> in_;
  std::uint64_t size_ = 0;
};
bool is_directory(const std::string& path);

// Writes `content` to a sibling temporary file, flushes it to disk and renames
// it over `path`: after a crash or a full disk the file holds either its old
// or its new content, never a part. Fails naming the file and the reason.
void replace_file(const std::string& path, std::string_view content);

// Glyphora's own bookkeeping in a folder: the lock and a coded folder's save
// journal. No output is ever written over one, in any folder.
inline constexpr std::string_view save_journal_name = ".glyphora-saving";
bool is_bookkeeping_file_name(std::string_view name);

// Whether writing `path` goes to an open stream rather than to a file of its
// own: a descriptor link (/dev/stdout, /dev/fd/N, /proc/PID/fd/N, or a link
// to one), a FIFO, a device or a socket. Nothing goes "beside" such a path.
bool is_stream_output(const std::string& path);

// Whether two paths name one file: compared resolved (links followed, "." and
// ".." taken), so also for files not there yet.
bool same_file(const std::string& a, const std::string& b);

// Writes an output file that the user named (-o). Nothing there, or an
// existing regular file: replaced as replace_file does. A link to a regular
// file: its target is replaced and the link stays. Anything else that exists
// (a device, a FIFO, a terminal, /dev/stdout, a link to one of them, a link
// whose target is missing) is written through: opened and written, never
// replaced. Fails naming the path and the reason, also when a write through
// fails (a full device, a closed pipe). Never over a lock or a journal of
// ours (refused naming it).
void write_output(const std::string& path, std::string_view content);

// An output file that the user named (-o), written piece by piece: a
// table too long to hold whole. Where write_output would replace the file,
// the pieces go to a sibling temporary file that commit() flushes and
// renames over it, so that a failure or an export cut short leaves the file
// as it was; otherwise (a device, a FIFO, a descriptor link) they are
// written through as they come. Without commit() the temporary file goes.
// Interrupts (SIGINT, SIGTERM) remove the temporary file of every output
// being written before the program ends; a command-line program calls this
// once at its start. Nothing on Windows.
void remove_temporaries_when_interrupted();

class StreamedOutput {
 public:
  explicit StreamedOutput(const std::string& path);
  StreamedOutput(const StreamedOutput&) = delete;
  StreamedOutput& operator=(const StreamedOutput&) = delete;
  ~StreamedOutput();
  void write(std::string_view piece);  // fails naming the path and the reason
  // Everything written reaches the disk, not yet in place: what goes with
  // the file (a sidecar) can be put in place between this and commit().
  void sync();
  void commit();
  std::uint64_t written() const { return written_; }

 private:
  std::string path_, target_, tmp_;  // tmp_ empty when written through
  int slot_ = -1;                    // where an interrupt finds tmp_
  int fd_ = -1;
  std::uint64_t written_ = 0;
  std::uint64_t handed_ = 0;  // given to the disk before the flush
};

// Appends `content` with one write call and flushes it to disk before
// returning, so that a line is either wholly in the file or not at all.
void append_to_file(const std::string& path, std::string_view content);

// The same without the flush, for a run that makes many files durable
// together with flush_files (a journal covers them until then).
void append_to_file_unflushed(const std::string& path, std::string_view content);
// Writes `content` as the whole file, in place and without a flush: only for
// a file that a journal removes if the run stops before flush_files.
void write_file_unflushed(const std::string& path, std::string_view content);
// Everything written to these files (and the entries of their folders)
// reaches the disk: on Linux one flush of their file system, elsewhere one
// flush a file. Fails naming the first file that could not be flushed.
void flush_files(const std::vector<std::string>& paths);

// Cuts the file back to `size` bytes and flushes it to disk. Fails naming the
// file and the reason.
void truncate_file(const std::string& path, std::uint64_t size);

// Deletes a file (absent is fine) and makes the deletion durable. Fails
// naming the file and the reason.
void remove_file(const std::string& path);

// Every change the functions above make reaches the disk in steps: each
// write, sync, rename, truncation and removal. A hook set here (tests) sees
// each step before it happens and may make it fail as a failing disk would
// (it returns true: the step fails with an I/O error) or end the process
// there; so recovery can be proved at every step of a run, one by one.
enum class DiskStep { write, sync, rename, truncate, remove };
using DiskStepHook = std::function<bool(DiskStep)>;
// An empty hook (the default) lets every step run.
void set_disk_step_hook(DiskStepHook hook);

// What tells one version of a file from another without reading it: its kind,
// size, identity and change times. Two stamps taken around a change differ.
struct FileStamp {
  bool regular = false;
  std::uint64_t size = 0, device = 0, inode = 0;
  long long modified_ns = 0, changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// Absent when nothing is at the path.
std::optional<FileStamp> stamp(const std::string& path);

// True for the name of a temporary file that replace_file leaves behind when
// the process is killed between writing it and renaming it: exactly
// ".{name}.tmp-{hex}", nothing else that merely holds ".tmp-".
bool is_temporary_leftover(std::string_view name);
// The name of the file a temporary leftover was to replace.
std::optional<std::string> temporary_leftover_of(std::string_view name);

// True for a name that denotes a file directly inside a folder: not empty, no
// folder separator of any platform, not "." or "..", no drive prefix.
bool is_plain_file_name(std::string_view name);

// Why the entry `name` (a plain name read from a file) of `folder` must not be
// read: it is a FIFO, device, socket or folder, or a link that resolves to
// something outside the folder (which might hang or read another's data).
// Absent for a regular file inside the folder, and for a missing entry or a
// dangling link, which the reader reports as a missing file.
std::optional<std::string> entry_problem(const std::string& folder, std::string_view name);

// Why a file name that the program will create cannot be created on every
// platform: longer than 255 bytes, a control character, or one of
// < > : " / \\ | ? *. Absent for a name that every platform accepts.
std::optional<std::string> portable_name_problem(std::string_view name);

}  // namespace glyphora::files
