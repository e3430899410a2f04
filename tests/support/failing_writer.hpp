#pragma once
// An output stream buffer that takes a given number of bytes and then fails
// every write, as a full disk or a closed pipe does: write-failure paths run
// on every test run, without root or a special file system.

#include <streambuf>
#include <string>

namespace glyphora::testing {

class FailingWriter : public std::streambuf {
 public:
  explicit FailingWriter(std::size_t accepted) : left_(accepted) {}
  const std::string& written() const { return written_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (left_ == 0) return traits_type::eof();
    --left_;
    written_.push_back(traits_type::to_char_type(c));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const auto taken = static_cast<std::streamsize>(std::min<std::size_t>(left_, static_cast<std::size_t>(n)));
    written_.append(s, static_cast<std::size_t>(taken));
    left_ -= static_cast<std::size_t>(taken);
    return taken;
  }

 private:
  std::size_t left_;
  std::string written_;
};

}  // namespace glyphora::testing
