#pragma once
// The one CSV layer of the system: comma separator, '"' quote character,
// minimal quoting with doubled inner quotes, LF or CR LF line ends.
//
// The reader gives header-keyed rows and the physical line number of each
// row's last line (a quoted field may hold a line break), which every reader
// of the system quotes in its messages. A physical line with nothing on it is
// skipped. A row shorter than the header has missing cells: get() gives
// absent for them, and the parsers turn that into a clear message.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace glyphora::csv {

enum class Decoding {
  strict,        // an ill-formed UTF-8 byte fails the read, naming file and line
  drop_invalid,  // ill-formed bytes are dropped silently
};

class Header {
 public:
  Header() = default;
  explicit Header(std::vector<std::string> names);
  const std::vector<std::string>& names() const { return names_; }
  // Position of the column (the last of a repeated unnamed one). The reader
  // refuses headers with a repeated name.
  std::optional<std::size_t> index_of(std::string_view name) const;

 private:
  std::vector<std::string> names_;
  // By name once a header is wide, so that a row costs the same whatever
  // the number of columns.
  std::unordered_map<std::string, std::size_t> positions_;
};

class Row {
 public:
  // Absent when the header has no such column or the row is too short.
  std::optional<std::string_view> get(std::string_view name) const;
  std::optional<std::string_view> at(std::size_t column) const;
  bool has_column(std::string_view name) const;
  const std::vector<std::string>& cells() const { return cells_; }
  const Header& header() const { return *header_; }
  std::size_t line_num() const { return line_num_; }

 private:
  friend class Reader;
  std::shared_ptr<const Header> header_ = std::make_shared<Header>();
  std::vector<std::string> cells_;
  std::size_t line_num_ = 0;
};

class Reader {
 public:
  // `text` is the decoded content; `filename` is used only in messages.
  explicit Reader(std::string text, std::string filename = {});

  // Reads the whole file. Fails with a message naming the file when it cannot
  // be read, or, with strict decoding, naming the line of the first bad byte.
  static Reader from_file(const std::string& path, Decoding decoding);
  // The same for bytes already read from `path`.
  static Reader from_bytes(std::string bytes, const std::string& path, Decoding decoding);
  // Reads the file a piece at a time, so that a table larger than memory is
  // read in the memory of a piece; at most its first `limit` bytes when
  // given. Rows, line numbers, messages and position() are as from_file
  // gives them; text() is only the part in memory.
  static Reader stream_file(const std::string& path, Decoding decoding,
                            std::optional<std::uint64_t> limit = std::nullopt);
  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;
  ~Reader();

  // The first physical line, read as a record. An empty file has none.
  bool has_header() const { return has_header_; }
  const Header& header() const { return *header_; }
  const std::vector<std::string>& fieldnames() const { return header_->names(); }
  const std::string& filename() const { return filename_; }

  // Next non-blank record; false at the end of the text.
  bool next(Row& row);
  // Physical lines consumed so far.
  std::size_t line_num() const { return line_num_; }
  // Byte offset in the text where the next record begins: after the header
  // once constructed, after a row's line end once next() returned it.
  std::uint64_t position() const { return base_ + pos_; }
  // The text read (the file's bytes, unless invalid bytes were dropped).
  std::string_view text() const { return text_; }
  // How many bytes the whole text has (of a streamed file: the bytes to read).
  std::uint64_t size() const;
  // Whether bytes that are not UTF-8 were dropped (so far, when streamed):
  // positions are then no longer the file's.
  bool dropped_invalid() const { return dropped_; }

 private:
  struct Source;
  Reader() = default;
  void read_header();
  bool read_record(std::vector<std::string>& cells);
  bool parse_record(std::vector<std::string>& cells);
  // Makes at least `ahead` bytes past pos_ available, or all that is left.
  void fill(std::size_t ahead);

  std::string text_;
  std::unique_ptr<Source> source_;  // streamed: the rest of the file
  std::uint64_t base_ = 0;          // where text_ begins in the whole text
  bool ran_out_ = false;            // a record ran past the text in memory
  bool dropped_ = false;
  std::string filename_;
  std::size_t pos_ = 0;
  std::size_t line_num_ = 0;
  bool has_header_ = false;
  std::shared_ptr<const Header> header_;
};

// Writes one record with minimal quoting: a field is quoted only when it holds
// a comma, a double quote or a line break. A record of one empty field is
// written as "" so that it does not read back as a blank line.
void append_row(std::string& out, const std::vector<std::string>& fields, std::string_view line_end);
std::string format_row(const std::vector<std::string>& fields, std::string_view line_end);

// Collects rows into one text, ready to be written with one file operation.
class Writer {
 public:
  // The line end defaults to the platform's one.
  Writer();
  explicit Writer(std::string line_end) : line_end_(std::move(line_end)) {}
  Writer& row(const std::vector<std::string>& fields) {
    append_row(out_, fields, line_end_);
    return *this;
  }
  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  std::string line_end_;
  std::string out_;
};

}  // namespace glyphora::csv
