#pragma once
// The console sinks: `out()` for progress and diagnostic lines ("ERROR ...",
// "WARNING ..."), standard output by default; `err()` for failures caught at
// a boundary of an application ("Traceback: ..."), standard error by default.
// Tests capture either.

#include <ostream>
#include <sstream>

namespace glyphora::diag {

enum class Sink { out, err };

std::ostream& out();
std::ostream& err();

// The sinks are the calling thread's. A job run in another thread for this
// one takes them along: current_sinks() here, UseSinks there.
struct Sinks {
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
};
Sinks current_sinks();
class UseSinks {
 public:
  explicit UseSinks(Sinks sinks);
  ~UseSinks();
  UseSinks(const UseSinks&) = delete;
  UseSinks& operator=(const UseSinks&) = delete;

 private:
  Sinks previous_;
};

// Sends one sink into a string for the lifetime of the object.
class Capture {
 public:
  explicit Capture(Sink sink = Sink::out);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::string text() const { return buffer_.str(); }
  void clear() { buffer_.str({}); }

 private:
  std::ostringstream buffer_;
  Sink sink_;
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

// Gathers the diagnostic lines written to out() while it lives, to print
// them summarised: lines of one kind (the same text once its numbers are
// set aside) are counted, and only the first few of each kind are shown.
class Summary {
 public:
  Summary();
  ~Summary();
  Summary(const Summary&) = delete;
  Summary& operator=(const Summary&) = delete;

  // Writes what was gathered since the last flush to `to`, in the order the
  // kinds first came: every line when `verbose`, else the first `examples`
  // of each kind and a count of the others.
  void flush(std::ostream& to, bool verbose, std::size_t examples = 3);

 private:
  std::ostringstream buffer_;
  std::ostream* previous_;
};

}  // namespace glyphora::diag
