#pragma once
// The commands of the glyphora tool, each returning the process exit code:
// 0 on success, 1 on failure (message on err), 2 on a usage error.

#include <optional>
#include <ostream>
#include <string>

namespace glyphora::cli {

int validate_raw(const std::string& dir, std::ostream& out, std::ostream& err);

struct SegmentOptions {
  std::string dir;
  std::optional<long long> trial;
  double overlap = 0.33;
};
int segment(const SegmentOptions& opt, std::ostream& out, std::ostream& err);

struct AutocodeOptions {
  std::string raw_dir;
  std::string coded_dir;
  double overlap = 0.33;
  std::string rc = "OK";
  std::string response = "empty";  // "empty" or "target"
  bool overwrite = false;
  bool progress = false;  // show a progress bar
};
int autocode(const AutocodeOptions& opt, std::ostream& out, std::ostream& err);

}  // namespace glyphora::cli
