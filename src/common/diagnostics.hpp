#pragma once
// The console sink for progress and diagnostic lines ("ERROR ...",
// "WARNING ..."). Standard output by default; tests capture it.

#include <ostream>
#include <sstream>

namespace glyphora::diag {

std::ostream& out();

// Sends diagnostics into a string for the lifetime of the object.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::string text() const { return buffer_.str(); }
  void clear() { buffer_.str({}); }

 private:
  std::ostringstream buffer_;
  std::ostream* previous_;
};

}  // namespace glyphora::diag
