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

// Sends diagnostics to another stream (standard error, for instance, while
// standard output carries a table) for the lifetime of the object.
class Redirect {
 public:
  explicit Redirect(std::ostream& to);
  ~Redirect();
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;

 private:
  std::ostream* previous_;
};

}  // namespace glyphora::diag
