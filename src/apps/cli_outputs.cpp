// Where a command's output file may go: never over a file of the sessions
// it reads.

#include <filesystem>

#include "commands.hpp"
#include "common/files.hpp"
#include "common/strfmt.hpp"
#include "codedsession/folder.hpp"
#include "rawsession/reader.hpp"

namespace fs = std::filesystem;

namespace glyphora::cli {

// Finds which file of dir an output path would replace, in two passes. An output that already
// exists is compared with every entry of the folder by identity, so a link or another spelling of
// the path is caught too; otherwise the name decides. An empty result lets refuses_session_file go
// on to the next folder.
std::optional<std::string> session_file_at(const std::string& output, const std::string& dir) {
  std::error_code ec;
  const fs::path out_path = files::fs_path(output);
  if (fs::exists(out_path, ec))
    for (const auto& e : fs::directory_iterator(files::fs_path(dir), ec))
      if (fs::equivalent(out_path, e.path(), ec)) return files::utf8_of(e.path());
  // A bare name such as "out.csv" has no parent path, and an empty path matches no folder, so "."
  // stands in for it.
  const fs::path parent = out_path.has_parent_path() ? out_path.parent_path() : fs::path(".");
  const std::string name = files::utf8_of(out_path.filename());
  // This also holds for a file that does not exist yet, since its name alone would make it part of
  // the session.
  if (fs::equivalent(parent, files::fs_path(dir), ec) &&
      (rawsession::is_raw_session_file_name(name) || codedsession::is_coded_session_file_name(name)))
    return files::join(dir, name);
  return std::nullopt;
}

bool refuses_session_file(const std::string& output, const std::vector<std::string>& dirs, std::ostream& err) {
  // The name alone decides here, whatever folder the output goes to and even when dirs is empty.
  if (files::is_bookkeeping_file_name(files::utf8_of(files::fs_path(output).filename()))) {
    err << format("Cannot write {}: that name is Glyphora's own bookkeeping (a folder's lock or save journal)", output)
        << '\n';
    return true;
  }
  for (const auto& dir : dirs)
    if (const auto input = session_file_at(output, dir)) {
      err << format("Cannot write {}: it would replace {}, a file of the session", output, *input) << '\n';
      return true;
    }
  return false;
}

TableOutput::TableOutput(const std::optional<std::string>& path, std::ostream& out) : out_(out) {
  if (path) file_ = std::make_unique<files::StreamedOutput>(*path);
}

TableOutput::~TableOutput() = default;

void TableOutput::flush() {
  if (file_)
    file_->write(text_);
  else
    out_ << text_;
  text_.clear();
}

// The last rows must reach the file before it is committed; without a file, flushing to the stream
// is all there is to do.
void TableOutput::commit() {
  flush();
  if (file_) file_->commit();
}

}  // namespace glyphora::cli
