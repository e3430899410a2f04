#include "common/csv.hpp"

#include <unordered_map>

#include <algorithm>

#include "common/error.hpp"
#include "common/files.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"

namespace glyphora::csv {

namespace {
constexpr std::size_t wide = 32;  // beyond this many columns, by name
}

Header::Header(std::vector<std::string> names) : names_(std::move(names)) {
  if (names_.size() <= wide) return;  // the usual table: a scan is as quick, and builds nothing
  positions_.reserve(names_.size());
  for (std::size_t i = 0; i < names_.size(); ++i) positions_[names_[i]] = i;
}

std::optional<std::size_t> Header::index_of(std::string_view name) const {
  if (positions_.empty()) {
    for (std::size_t i = names_.size(); i-- > 0;)
      if (names_[i] == name) return i;
    return std::nullopt;
  }
  const auto it = positions_.find(std::string(name));
  if (it == positions_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string_view> Row::at(std::size_t column) const {
  if (column >= cells_.size()) return std::nullopt;
  return std::string_view(cells_[column]);
}

std::optional<std::string_view> Row::get(std::string_view name) const {
  const auto idx = header_->index_of(name);
  if (!idx) return std::nullopt;
  return at(*idx);
}

bool Row::has_column(std::string_view name) const { return header_->index_of(name).has_value(); }

// The file behind a streamed reader.
struct Reader::Source {
  files::PieceReader file;
  Decoding decoding;
  std::optional<std::uint64_t> limit;  // the bytes to read at most
  std::optional<std::uint64_t> left;   // bytes still to read, when limited
  bool done = false;
  std::string carry;      // a UTF-8 sequence cut by the end of a piece
  std::size_t lines = 0;  // line ends in the pieces decoded, for messages

  static constexpr std::size_t piece = 1 << 20;

  // The next piece as text, decoded.
  std::string next(const std::string& path, bool& dropped) {
    std::size_t n = piece;
    if (left) n = static_cast<std::size_t>(std::min<std::uint64_t>(*left, n));
    std::string bytes = carry + (n ? file.read(n) : std::string());
    const std::size_t got = bytes.size() - carry.size();
    carry.clear();
    if (left) *left -= got;
    done = (left && *left == 0) || got < n || n == 0;
    if (!done) carry = cut_sequence(bytes);
    if (const auto bad = text::first_invalid_utf8(bytes)) {
      if (decoding == Decoding::strict) {
        const auto line = 1 + lines + static_cast<std::size_t>(std::count(
                                          bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(*bad), '\n'));
        throw InvalidValue(format("Cannot read {} as UTF-8 text: invalid byte in line {}", path, line));
      }
      bytes = text::drop_invalid_utf8(bytes);
      dropped = true;
    }
    if (decoding == Decoding::strict) lines += static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    return bytes;
  }

  // Takes off the end of `bytes` a UTF-8 sequence that the next piece completes.
  static std::string cut_sequence(std::string& bytes) {
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
      const auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
      if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (length <= back) return {};
      std::string tail = bytes.substr(bytes.size() - back);
      bytes.resize(bytes.size() - back);
      return tail;
    }
    return {};
  }
};

std::uint64_t Reader::size() const {
  if (!source_) return text_.size();
  const std::uint64_t file = source_->file.size();
  return source_->limit ? std::min(file, *source_->limit) : file;
}

Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;
Reader::~Reader() = default;

Reader Reader::stream_file(const std::string& path, Decoding decoding, std::optional<std::uint64_t> limit) {
  Reader r;
  r.filename_ = path;
  r.source_ = std::make_unique<Source>(Source{files::PieceReader(path), decoding, limit, limit, false, {}, 0});
  r.fill(Source::piece);
  r.read_header();
  return r;
}

void Reader::fill(std::size_t ahead) {
  if (!source_ || source_->done || text_.size() - pos_ >= ahead) return;
  // What was read goes; what is left moves to the front.
  text_.erase(0, pos_);
  base_ += pos_;
  pos_ = 0;
  while (!source_->done && text_.size() < ahead) text_ += source_->next(filename_, dropped_);
}

Reader::Reader(std::string text, std::string filename) : text_(std::move(text)), filename_(std::move(filename)) {
  read_header();
}

void Reader::read_header() {
  // Spreadsheet programs start their CSV files with a byte-order mark; it is
  // no part of the first column's name.
  if (text_.rfind("\xEF\xBB\xBF", 0) == 0) pos_ = 3;
  std::vector<std::string> names;
  has_header_ = read_record(names);
  // A repeated column name would make every reader pick one of the two
  // silently. Unnamed columns (trailing commas of spreadsheet exports) are
  // never looked up, so they may repeat.
  std::unordered_map<std::string_view, std::size_t> first;
  first.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) continue;
    const auto [it, fresh] = first.emplace(names[i], i);
    if (!fresh)
      throw InvalidValue(format("Invalid format for CSV file {}: the column \"{}\" appears twice in the header "
                                "(columns {} and {})",
                                filename_, text::shown(names[i]), it->second + 1, i + 1));
  }
  header_ = std::make_shared<const Header>(std::move(names));
}

Reader Reader::from_file(const std::string& path, Decoding decoding) {
  return from_bytes(files::read_file(path), path, decoding);
}

Reader Reader::from_bytes(std::string bytes, const std::string& path, Decoding decoding) {
  if (const auto bad = text::first_invalid_utf8(bytes)) {
    if (decoding == Decoding::strict) {
      const auto line = 1 + std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(*bad), '\n');
      throw InvalidValue(format("Cannot read {} as UTF-8 text: invalid byte in line {}", path, line));
    }
    bytes = text::drop_invalid_utf8(bytes);
    Reader r(std::move(bytes), path);
    r.dropped_ = true;
    return r;
  }
  return Reader(std::move(bytes), path);
}

bool Reader::next(Row& row) {
  for (;;) {
    if (!read_record(row.cells_)) return false;
    if (row.cells_.empty()) continue;  // a blank line
    row.line_num_ = line_num_;
    row.header_ = header_;
    return true;
  }
}

// Reads one physical record (one or more lines when a quoted field holds line
// breaks) into cells. Returns false at the end of the text. A blank line gives
// no cell. The strings of a previous record are reused for their buffers.
bool Reader::read_record(std::vector<std::string>& cells) {
  if (!source_) return parse_record(cells);
  // A record that runs past the text in memory is read again with more.
  std::size_t ahead = Source::piece / 4;
  for (;;) {
    fill(ahead);
    const std::size_t pos = pos_, line = line_num_;
    ran_out_ = false;
    const bool read = parse_record(cells);
    if (source_->done || (!ran_out_ && pos_ < text_.size())) return read;
    pos_ = pos;
    line_num_ = line;
    ahead = 2 * (text_.size() - pos_) + Source::piece;
  }
}

bool Reader::parse_record(std::vector<std::string>& cells) {
  std::size_t n = 0;
  struct Trim {
    std::vector<std::string>& cells;
    std::size_t& n;
    ~Trim() { cells.resize(n); }
  } trim{cells, n};
  if (pos_ >= text_.size()) return false;
  const std::size_t size = text_.size();
  const char* s = text_.data();

  auto new_field = [&]() -> std::string& {
    if (n == cells.size()) cells.emplace_back();
    std::string& f = cells[n++];
    f.clear();
    return f;
  };
  // Consumes a line end at pos_ (LF, CR LF or a lone CR); true when one was there.
  auto eat_line_end = [&]() {
    if (pos_ < size && s[pos_] == '\r') {
      ++pos_;
      if (pos_ < size && s[pos_] == '\n') ++pos_;
      return true;
    }
    if (pos_ < size && s[pos_] == '\n') {
      ++pos_;
      return true;
    }
    return false;
  };

  ++line_num_;
  if (eat_line_end()) return true;  // blank line

  for (;;) {
    std::string& field = new_field();
    if (pos_ < size && s[pos_] == '"') {
      ++pos_;
      const std::size_t opened_at = line_num_;
      // Quoted part: runs to the closing quote; "" is one quote.
      for (;;) {
        // A quote never closed would swallow every later row into one cell.
        if (pos_ >= size && source_ && !source_->done) {
          ran_out_ = true;
          return false;
        }
        if (pos_ >= size)
          throw InvalidValue(format("Cannot read {}: the quoted field that begins in line {} is never closed",
                                    filename_, opened_at));
        const char c = s[pos_];
        if (c == '"') {
          if (pos_ + 1 < size && s[pos_ + 1] == '"') {
            field.push_back('"');
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        if (c == '\n' || (c == '\r' && !(pos_ + 1 < size && s[pos_ + 1] == '\n'))) ++line_num_;
        field.push_back(c);
        ++pos_;
      }
    }
    // Unquoted text, or text after a closing quote, is taken literally.
    const std::size_t start = pos_;
    while (pos_ < size && s[pos_] != ',' && s[pos_] != '\n' && s[pos_] != '\r') ++pos_;
    field.append(s + start, pos_ - start);
    if (pos_ < size && s[pos_] == ',') {
      ++pos_;
      continue;
    }
    eat_line_end();
    return true;
  }
}

void append_row(std::string& out, const std::vector<std::string>& fields, std::string_view line_end) {
  if (fields.size() == 1 && fields[0].empty()) {
    out.append("\"\"");
    out.append(line_end);
    return;
  }
  bool first = true;
  for (const std::string& f : fields) {
    if (!first) out.push_back(',');
    first = false;
    if (f.find_first_of(",\"\r\n") == std::string::npos) {
      out.append(f);
      continue;
    }
    out.push_back('"');
    for (char c : f) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  out.append(line_end);
}

std::string format_row(const std::vector<std::string>& fields, std::string_view line_end) {
  std::string out;
  append_row(out, fields, line_end);
  return out;
}

Writer::Writer() : line_end_(utils::newline()) {}

}  // namespace glyphora::csv
