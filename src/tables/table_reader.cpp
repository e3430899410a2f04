/*
 * Reads a .csv, .xlsx or .xls file into a Table, a list of column names plus rows of Values, and
 * turns a Table back into CSV text. read_table picks the reader by extension. An .xlsx package is
 * opened as a zip, its XML parts are streamed through expat, and the first sheet becomes a grid of
 * cells whose first non-blank row is the header. An .xls file is read by a separate program whose
 * output, in the format xls_cells_text writes, is parsed back into the same kind of grid. Both
 * spreadsheet paths end in from_grid, and failures are thrown as exceptions that carry a readable
 * message.
 */
#include "tables/table_reader.hpp"

#include <expat.h>
#include <freexl.h>
#include <zip.h>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves declaring this to the program; read_xls passes it on so that the helper runs with
// our environment.
extern char** environ;
#else
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "common/csv.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"

namespace glyphora::tables {

// Exact, case-sensitive match; the first of several equal names wins. The -1 for an absent column
// must be checked before the result is used as an index.
int Table::column(const std::string& name) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) return static_cast<int>(i);
  return -1;
}

std::string cell_text(const Value& v) {
  if (v.is_double()) {
    const double d = v.as_double();
    // Whole numbers lose their decimal part, so 12.0 becomes "12". Below 1e15 every whole double
    // is exact and fits a long long; the isfinite test comes first because casting NaN or infinity
    // is undefined.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
    return numformat::repr(d);
  }
  return v.to_string();
}

namespace {

// The dot counts only after the last separator: "runs.v2/data" has no extension, while
// "runs/DATA.XLS" gives "xls".
std::string lower_extension(const std::string& path) {
  const auto dot = path.rfind('.');
  const auto slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return text::to_lower_ascii(path.substr(dot + 1));
}

// First row as header, the rest as rows padded to the header's width.
Table from_grid(std::vector<std::vector<Value>> grid) {
  Table t;
  if (grid.empty()) return t;
  // Only unnamed columns at the right end are dropped. One between named columns keeps its place,
  // since header and cells are matched by index.
  for (const auto& v : grid[0]) t.columns.push_back(cell_text(v));
  while (!t.columns.empty() && t.columns.back().empty()) t.columns.pop_back();
  for (std::size_t r = 1; r < grid.size(); ++r) {
    auto& row = grid[r];
    // This cuts as well as pads: with two columns left in the header, a row of four cells loses
    // its last two and a row of one gains an empty Value.
    row.resize(t.columns.size());
    t.rows.push_back(std::move(row));
  }
  return t;
}

// --- .xlsx ----------------------------------------------------------------------------

class Zip {
 public:
  // Throws rather than leaving a Zip without an archive, so the other methods can use z_
  // unchecked.
  explicit Zip(const std::string& path) : path_(path) {
    int err = 0;
    z_ = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z_) {
      zip_error_t e;
      zip_error_init_with_code(&e, err);
      // Copied into a string because zip_error_fini may free the text that zip_error_strerror
      // returned.
      const std::string why = zip_error_strerror(&e);
      zip_error_fini(&e);
      throw Error(format("Cannot read spreadsheet {}: {}", path, why));
    }
  }
  // Discard closes the archive without trying to write anything back, which is all a read-only
  // archive needs.
  ~Zip() {
    if (z_) zip_discard(z_);
  }
  // The handle has one owner; a copy would discard it a second time.
  Zip(const Zip&) = delete;
  Zip& operator=(const Zip&) = delete;

  // Flag 0 asks for an exact match of the full name, case included; a part that is absent gives
  // -1.
  bool has(const std::string& name) const { return zip_name_locate(z_, name.c_str(), 0) >= 0; }
  std::string read(const std::string& name) const {
    zip_stat_t st;
    if (zip_stat(z_, name.c_str(), 0, &st) != 0)
      throw Error(format("Cannot read spreadsheet {}: it has no part {}", path_, name));
    zip_file_t* f = zip_fopen(z_, name.c_str(), 0);
    if (!f) throw Error(format("Cannot read spreadsheet {}: cannot open part {}", path_, name));
    // The sizes come from the file itself: a damaged or hostile package must
    // not make us allocate gigabytes. Targets files are small.
    constexpr zip_uint64_t max_part = 64ull << 20;
    // The size field means something only when its valid bit is set, so the bit is tested first.
    // The limit also keeps the length within the int that parse_xml hands to expat.
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > max_part)
      throw Error(format("Cannot read spreadsheet {}: part {} is too large or damaged", path_, name));
    std::string out(static_cast<std::size_t>(st.size), '\0');
    const zip_int64_t n = zip_fread(f, out.data(), st.size);
    zip_fclose(f);
    // A short read is refused as well: the rest of the buffer would still be zero bytes and would
    // reach the XML parser as content.
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size)
      throw Error(format("Cannot read spreadsheet {}: part {} is damaged", path_, name));
    return out;
  }

 private:
  std::string path_;
  zip_t* z_ = nullptr;
};

// Streams an XML part; handlers get local names (namespaces stripped) and
// attributes as (local name, value) pairs.
struct XmlHandlers {
  std::function<void(const std::string&, const std::vector<std::pair<std::string, std::string>>&)> start;
  std::function<void(const std::string&)> end;
  std::function<void(const char*, int)> chars;
};

// The separator is the '|' given to XML_ParserCreateNS, so "uri|sheet" gives "sheet"; a name in no
// namespace has no separator and is returned whole. Prefixed attributes are shortened too, which
// is how r:id becomes "id".
std::string local_name(const char* name) {
  const char* sep = std::strrchr(name, '|');
  return sep ? sep + 1 : name;
}

// What the handlers throw is kept and raised once the parser is freed: an
// exception must not cross the parser's C frames, which would leave it
// allocated.
struct XmlParse {
  // Borrowed, not owned: the handlers, and whatever their lambdas capture by reference, must
  // outlive the parse.
  XmlHandlers& handlers;
  XML_Parser parser;
  std::exception_ptr failure;

  template <typename F>
  static void guarded(void* ud, F&& f) {
    auto* self = static_cast<XmlParse*>(ud);
    // Expat may still deliver a few callbacks after it is told to stop. Skipping them keeps the
    // first exception and spares the handlers from running on half-updated state.
    if (self->failure) return;
    try {
      f(self->handlers);
    } catch (...) {
      self->failure = std::current_exception();
      // XML_FALSE makes the stop final, so XML_Parse returns an error instead of a suspended
      // parser.
      XML_StopParser(self->parser, XML_FALSE);
    }
  }
};

void parse_xml(const std::string& xml, XmlHandlers& h, const std::string& what) {
  XmlParse parse{h, XML_ParserCreateNS(nullptr, '|'), nullptr};
  XML_Parser p = parse.parser;
  if (!p) throw Error(format("Cannot read spreadsheet part {}: out of memory", what));
  // Callbacks get this pointer back as ud; it points to a local, which is fine because parsing
  // ends before this function returns.
  XML_SetUserData(p, &parse);
  XML_SetElementHandler(
      p,
      [](void* ud, const XML_Char* name, const XML_Char** attrs) {
        XmlParse::guarded(ud, [&](XmlHandlers& hh) {
          if (!hh.start) return;
          std::vector<std::pair<std::string, std::string>> a;
          // Expat passes names and values alternately in one array that ends with a null name,
          // hence the step of two.
          for (int i = 0; attrs[i]; i += 2) a.emplace_back(local_name(attrs[i]), attrs[i + 1]);
          hh.start(local_name(name), a);
        });
      },
      [](void* ud, const XML_Char* name) {
        XmlParse::guarded(ud, [&](XmlHandlers& hh) {
          if (hh.end) hh.end(local_name(name));
        });
      });
  XML_SetCharacterDataHandler(p, [](void* ud, const XML_Char* s, int len) {
    XmlParse::guarded(ud, [&](XmlHandlers& hh) {
      if (hh.chars) hh.chars(s, len);
    });
  });
  // The final 1 says that this is the whole document, so XML that breaks off early is an error and
  // not a wait for more input.
  const bool ok = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) != XML_STATUS_ERROR;
  // The error code lives in the parser and has to be fetched before the parser is freed.
  const std::string why = ok ? "" : XML_ErrorString(XML_GetErrorCode(p));
  XML_ParserFree(p);
  // The handler's own exception goes first: stopping the parser makes XML_Parse fail too, and its
  // "aborted" message would hide the real cause.
  if (parse.failure) std::rethrow_exception(parse.failure);
  if (!ok) throw Error(format("Cannot read spreadsheet part {}: {}", what, why));
}

// An absent attribute and an empty one both give an empty string, so callers cannot tell them
// apart.
std::string attr(const std::vector<std::pair<std::string, std::string>>& a, const std::string& name) {
  for (const auto& [k, v] : a)
    if (k == name) return v;
  return {};
}

// Resolves a relationship target against the folder of the part that names it.
std::string resolve(const std::string& base_dir, const std::string& target) {
  // A leading slash means the package root; anything else is relative to base_dir, which must be
  // empty or end in a slash. For example "xl/" with "worksheets/sheet1.xml" gives
  // "xl/worksheets/sheet1.xml", and "xl/worksheets/" with "../a.xml" gives "xl/a.xml".
  std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : base_dir + target;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      // A ".." at the root is ignored, so the result stays a name inside the package.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string out;
  // Joined without a leading slash, the form in which the zip stores its names.
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// Keeps the trailing slash so that a name can be appended directly; a part at the root gives an
// empty string.
std::string dir_of(const std::string& part) {
  const auto slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Relationships of a part: id -> (type, resolved target).
std::map<std::string, std::pair<std::string, std::string>> relationships(const Zip& zip, const std::string& part) {
  // "xl/workbook.xml" leads to "xl/_rels/workbook.xml.rels". An empty part leads to "_rels/.rels",
  // the relationships of the package itself, which read_xlsx uses to find the workbook.
  const std::string rels = dir_of(part) + "_rels/" + part.substr(dir_of(part).size()) + ".rels";
  std::map<std::string, std::pair<std::string, std::string>> out;
  // A part need not have relationships, so a missing file means an empty map and not an error.
  if (!zip.has(rels)) return out;
  XmlHandlers h;
  h.start = [&](const std::string& name, const auto& a) {
    if (name == "Relationship") out[attr(a, "Id")] = {attr(a, "Type"), resolve(dir_of(part), attr(a, "Target"))};
  };
  parse_xml(zip.read(rels), h, rels);
  return out;
}

// Used on relationship types, whose leading URI differs between the transitional and strict forms
// of the format while the last segment stays the same.
bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The last column (XFD) and row a sheet can have.
constexpr int last_column = 16384;
constexpr int last_row = 1048576;

// Column index of a cell reference such as "AB12"; absent beyond XFD (or
// for a row beyond the last), which no spreadsheet program writes.
std::optional<int> column_of(const std::string& ref) {
  // Letters count in base 26 with A as 1, not 0. For "AB12", A gives 1, B gives 1 * 26 + 2 = 28,
  // and the zero-based result is 27; "XFD" reaches exactly 16384 and gives 16383.
  int col = 0;
  std::size_t i = 0;
  for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
    col = col * 26 + (ref[i] - 'A' + 1);
    // Checked at each letter, so a long run of letters is refused before col can overflow.
    if (col > last_column) return std::nullopt;
  }
  if (i < ref.size()) {
    // Whatever follows the capital letters must be a whole row number, so "a1" and "A1x" are
    // refused, while "AB" with no row at all is accepted.
    const auto row = numformat::parse_whole(std::string_view(ref).substr(i));
    if (!row || *row < 1 || *row > last_row) return std::nullopt;
  }
  // A reference without letters, such as "12", gives -1 rather than nullopt; sheet_cells drops
  // such a cell.
  return col - 1;
}

// What a sheet's cells may hold in all, once shared texts are expanded into
// every cell that names them: far beyond any targets file, far below what
// would exhaust the memory of a lab's computer.
constexpr std::size_t most_cell_bytes = 256u << 20;

}  // namespace

namespace {

using Relationships = std::map<std::string, std::pair<std::string, std::string>>;

// The shared texts of a workbook: the text of every <t> of an <si>,
// phonetic runs left out.
std::vector<std::string> shared_strings(const Zip& zip, const Relationships& wb_rels) {
  std::vector<std::string> shared;
  for (const auto& [id, rel] : wb_rels) {
    if (!ends_with(rel.first, "/sharedStrings")) continue;
    std::string current;
    bool in_t = false;
    int in_phonetic = 0;
    XmlHandlers sh;
    // Text is gathered over the whole <si>, since a text with mixed formatting is split into
    // several runs, each with its own <t>.
    sh.start = [&](const std::string& name, const auto&) {
      if (name == "si") current.clear();
      if (name == "rPh") ++in_phonetic;
      if (name == "t") in_t = true;
    };
    sh.end = [&](const std::string& name) {
      if (name == "t") in_t = false;
      if (name == "rPh") --in_phonetic;
      // Pushed even when empty: cells name shared texts by position, and skipping one would shift
      // all that follow.
      if (name == "si") shared.push_back(current);
    };
    sh.chars = [&](const char* s, int len) {
      if (in_t && in_phonetic == 0) current.append(s, static_cast<std::size_t>(len));
    };
    parse_xml(zip.read(rel.second), sh, rel.second);
  }

  return shared;
}

// A cell's value by its type: a shared text (counted against the limit on
// the sheet's text), an inline text, a boolean as TRUE or FALSE, an error's
// text, or a number where the text is one.
Value cell_value(const std::string& type, const std::string& text, const std::vector<std::string>& shared,
                 std::size_t& cell_bytes, const std::string& path) {
  Value v;
  // Here the cell's text is not its content but a zero-based index into the shared texts.
  if (type == "s") {
    const auto idx = numformat::parse_whole(text::trim(text));
    if (!idx || *idx < 0 || static_cast<std::size_t>(*idx) >= shared.size())
      throw Error(format("Cannot read spreadsheet {}: a cell refers to a missing shared text", path));
    // cell_bytes runs on over the whole sheet and is raised before the text is copied. A shared
    // text of 1 MB named by 257 cells takes little room in the file, yet is refused at the 257th
    // cell.
    cell_bytes += shared[static_cast<std::size_t>(*idx)].size();
    if (cell_bytes > most_cell_bytes)
      throw Error(
          format("Cannot read spreadsheet {}: its cells hold more than {} MB of text once its shared "
                 "texts are filled in",
                 path, most_cell_bytes >> 20));
    v = Value(shared[static_cast<std::size_t>(*idx)]);
  } else if (type == "inlineStr" || type == "str") {
    v = Value(text);
  } else if (type == "b") {
    v = Value(std::string(text == "1" ? "TRUE" : "FALSE"));
  } else if (type == "e") {
    v = Value(text);
  } else if (!text.empty()) {
    // Reached for cells with no type or any type not handled above. Text that is no number is kept
    // as text, and a cell with no text stays an empty Value.
    const auto d = numformat::parse_decimal(text::trim(text));
    v = d ? Value(*d) : Value(text);
  }
  return v;
}

// The cells of a sheet by row (rows absent from the sheet as empty rows),
// shared texts filled in.
std::vector<std::vector<Value>> sheet_cells(const Zip& zip, const std::string& sheet,
                                            const std::vector<std::string>& shared, const std::string& path) {
  std::vector<std::vector<Value>> grid;
  // Needed because a row's number and its place in the grid differ when the sheet starts below row
  // 1 or lists rows out of order.
  std::map<int, std::size_t> row_index;  // sheet row number -> grid row
  int row_num = 0, col = 0, next_col = 0;
  std::size_t cell_bytes = 0;
  std::string type, text;
  bool in_value = false, in_inline = false;
  XmlHandlers sx;
  sx.start = [&](const std::string& name, const auto& a) {
    if (name == "row") {
      const std::string r = attr(a, "r");
      const auto n = numformat::parse_whole(r);  // a damaged number must not escape as std::invalid_argument
      if (n && (*n < 1 || *n > last_row))
        throw Error(
            format("Cannot read spreadsheet {}: the row number {} is beyond the last row, {}", path, r, last_row));
      // A row without a usable number is taken as the one after the previous row.
      row_num = !n ? row_num + 1 : static_cast<int>(*n);
      next_col = 0;
    } else if (name == "c") {
      const std::string ref = attr(a, "r");
      if (ref.empty()) {
        // A cell without a reference sits right after the previous cell, or in the first column
        // when it opens the row.
        col = next_col;
      } else if (const auto c = column_of(ref)) {
        col = *c;
      } else {
        throw Error(
            format("Cannot read spreadsheet {}: the cell reference \"{}\" is beyond the last column (XFD) "
                   "or row ({})",
                   path, text::shown(ref), last_row));
      }
      // column_of already bounds explicit references; this catches rows whose cells carry none and
      // are simply counted up.
      if (col >= last_column)
        throw Error(format("Cannot read spreadsheet {}: a row has more than {} cells", path, last_column));
      next_col = col + 1;
      type = attr(a, "t");
      // Type and text belong to the current cell; without the reset, a cell with no value would
      // inherit the text of the one before.
      text.clear();
    } else if (name == "v") {
      in_value = true;
    } else if (name == "t" && type == "inlineStr") {
      in_inline = true;
    }
  };
  // Expat may deliver one text in several pieces, so it is appended here and interpreted only when
  // the cell ends.
  sx.chars = [&](const char* s, int len) {
    if (in_value || in_inline) text.append(s, static_cast<std::size_t>(len));
  };
  sx.end = [&](const std::string& name) {
    if (name == "v") in_value = false;
    if (name == "t") in_inline = false;
    if (name != "c") return;
    // The closing </c> is the first point at which both the type and the full text are known.
    Value v = cell_value(type, text, shared, cell_bytes, path);
    auto it = row_index.find(row_num);
    if (it == row_index.end()) {
      // Rows absent from the sheet are empty rows.
      const int first = row_index.empty() ? row_num : row_index.begin()->first;
      while (static_cast<int>(grid.size()) < row_num - first) grid.emplace_back();
      // The first row seen becomes grid row 0. If the sheet has rows 3 and 6, row 6 first pads the
      // grid to 6 - 3 = 3 rows and then lands at index 3. A row numbered below the first one seen
      // needs no padding and is appended in file order.
      it = row_index.emplace(row_num, grid.size()).first;
      grid.emplace_back();
    }
    auto& row = grid[it->second];
    if (col < 0) return;
    // Columns skipped by the sheet become empty Values. Should two cells name the same place, the
    // later one replaces the earlier.
    if (row.size() <= static_cast<std::size_t>(col)) row.resize(static_cast<std::size_t>(col) + 1);
    row[static_cast<std::size_t>(col)] = std::move(v);
  };
  parse_xml(zip.read(sheet), sx, sheet);
  return grid;
}

}  // namespace

Table read_xlsx(const std::string& path) {
  const Zip zip(path);
  // The workbook, found through the package relationships.
  std::string workbook = "xl/workbook.xml";
  for (const auto& [id, rel] : relationships(zip, ""))
    if (ends_with(rel.first, "/officeDocument")) workbook = rel.second;
  const auto wb_rels = relationships(zip, workbook);
  std::string first_sheet_id;
  XmlHandlers wb;
  wb.start = [&](const std::string& name, const auto& a) {
    // Takes the sheet listed first in the workbook, whichever one was active when it was saved.
    // The "id" is the relationship id, the key into wb_rels, and not the separate sheetId
    // attribute.
    if (name == "sheet" && first_sheet_id.empty()) first_sheet_id = attr(a, "id");
  };
  parse_xml(zip.read(workbook), wb, workbook);
  const auto sheet_rel = wb_rels.find(first_sheet_id);
  if (sheet_rel == wb_rels.end()) throw Error(format("Cannot read spreadsheet {}: it has no sheet", path));
  const std::string sheet = sheet_rel->second.second;
  std::vector<std::vector<Value>> grid = sheet_cells(zip, sheet, shared_strings(zip, wb_rels), path);
  // Rows that hold no value at all are not rows of the table.
  std::erase_if(grid, [](const std::vector<Value>& r) {
    // Done before from_grid, so blank rows above the header vanish and the first row with a value
    // supplies the column names.
    return std::all_of(r.begin(), r.end(), [](const Value& v) { return v.is_empty(); });
  });
  return from_grid(std::move(grid));
}

namespace {

// The .xls parsing itself, in the calling process.
std::vector<std::vector<Value>> xls_grid(const std::string& path);

// A function-local static, so it exists at first use whatever the start-up order. Access to the
// string has no lock: set the override before other threads read .xls files.
std::string& xls_reader_override() {
  static std::string program;
  return program;
}

#ifndef _WIN32
std::string executable_folder() {
  // The error_code overload keeps a failed lookup from throwing; the current folder is then used.
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}
#else
std::string executable_folder() {
  std::wstring exe(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
  // A return equal to the buffer size means the path was cut short, which is treated like a
  // failure.
  if (n == 0 || n >= exe.size()) return ".";
  exe.resize(n);
  return files::utf8_of(std::filesystem::path(exe).parent_path());
}
#endif

}  // namespace

// Setting an empty string brings back the default program beside the executable.
void set_xls_reader_program(std::string program) { xls_reader_override() = std::move(program); }

std::string xls_reader_program() {
  if (!xls_reader_override().empty()) return xls_reader_override();
#ifdef _WIN32
  return executable_folder() + "\\glyphora-read-xls.exe";
#else
  return executable_folder() + "/glyphora-read-xls";
#endif
}

std::string xls_cells_text(const std::string& path) {
  // Cells as CSV rows: a type letter and the text of each cell.
  std::string out;
  // A row holding the number 3, an empty cell and the text "12" becomes i3,e,t12. The letter is
  // what keeps the text "12" from coming back as a number. xls_table_from_cells_text must change
  // together with this format.
  for (const auto& row : xls_grid(path)) {
    std::vector<std::string> cells;
    for (const auto& v : row)
      cells.push_back(v.is_empty()    ? "e"
                      : v.is_int()    ? "i" + v.to_string()
                      : v.is_double() ? "d" + numformat::repr(v.as_double())
                                      : "t" + v.as_text());
    csv::append_row(out, cells, "\n");
  }
  return out;
}

Table xls_table_from_cells_text(const std::string& text, const std::string& path) {
  std::vector<std::vector<Value>> grid;
  // The reader takes its first line as field names. The dummy "h" fills that role, so the sheet's
  // own header comes back from next like the other rows and from_grid can treat it as the header.
  csv::Reader reader("h\n" + text, path);
  csv::Row row;
  while (reader.next(row)) {
    std::vector<Value> cells;
    for (const auto& c : row.cells()) {
      const std::string_view body = std::string_view(c).substr(c.empty() ? 0 : 1);
      // Stays unset when the letter is unknown or the number does not parse; either is reported as
      // damage below, unlike 'e', which sets an empty Value.
      std::optional<Value> v;
      switch (c.empty() ? 'e' : c[0]) {
        case 'i':
          if (auto n = numformat::parse_whole(body)) v = Value(*n);
          break;
        case 'd':
          if (auto d = numformat::parse_decimal(body)) v = Value(*d);
          break;
        case 't':
          v = Value(std::string(body));
          break;
        case 'e':
          v = Value();
          break;
        default:
          break;
      }
      if (!v) throw Error(format("Cannot read spreadsheet {}: the file is damaged", path));
      cells.push_back(std::move(*v));
    }
    grid.push_back(std::move(cells));
  }
  return from_grid(std::move(grid));
}

#ifndef _WIN32
// libfreexl has been seen (by fuzzing) to overrun buffers on damaged files.
// A recorder must not die of a bad targets file, so the library runs in a
// helper program of ours, started fresh (never a fork of this threaded
// process), which writes the cells to its standard output; a crash there is
// a read error here.
Table read_xls(const std::string& path) {
  const std::string program = xls_reader_program();
  int fds[2];
  // Close-on-exec keeps both ends out of programs that other threads may start meanwhile; one
  // holding the write end would keep the read loop from seeing the end. The helper still gets its
  // output, since dup2 clears the flag on the copy.
  if (pipe2(fds, O_CLOEXEC) != 0) throw Error(format("Cannot read spreadsheet {}: {}", path, std::strerror(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  // What the library or a sanitizer says while dying is not ours to show.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // argv wants writable char pointers, so the strings are copied into locals that live past the
  // spawn.
  std::string arg0 = program, arg1 = path;
  char* const argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // Our copy of the write end has to go before reading: while it is open, read would wait forever
  // instead of reporting the end.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    throw Error(format("Cannot read spreadsheet {}: the helper program {} cannot be started ({})", path, program,
                       std::strerror(spawned)));
  }
  // The output is drained before waitpid. In the other order, a helper with more cells than the
  // pipe holds would block on writing while we wait for it to exit.
  std::string data;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  // Collects the exit status and leaves no zombie behind; a wait interrupted by a signal is
  // repeated.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Exit status 3 means that the output is an error message, not cells, and it is passed on as it
  // stands.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) throw Error(data);
  // Covers death by a signal as well as other non-zero exits. The output may then be cut off
  // anywhere, so it is not parsed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw Error(format("Cannot read spreadsheet {}: the file is damaged", path));
  return xls_table_from_cells_text(data, path);
}
#else
namespace {

std::wstring wide(const std::string& utf8) { return files::fs_path(utf8).wstring(); }

// A command line argument quoted as the C runtime splits them.
std::wstring command_argument(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes are special only in front of a quote. One before a letter stays one; one before
    // a quote becomes 2 * 1 + 1 = 3, which reads back as a backslash and a literal quote.
    out.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  // Backslashes at the end meet the closing quote and are doubled, so that a folder name ending in
  // one does not escape it.
  out.append(2 * slashes, L'\\');
  return out + L"\"";
}

std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the function stores a pointer to memory of its own, hence the cast of
  // &text and the LocalFree below.
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text ? files::utf8_of(std::filesystem::path(text)) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  // System messages end in a period and a line break, which would look wrong inside the
  // parentheses and sentences they are placed in.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message;
}

}  // namespace

// As elsewhere, in a helper program of ours (see above). The library opens
// files by their 8-bit name: the helper is given the file's short name,
// which any path has in ASCII where the volume keeps short names.
Table read_xls(const std::string& path) {
  const std::string program = xls_reader_program();
  std::wstring file = wide(path);
  std::wstring short_name(32768, L'\0');
  const DWORD n = GetShortPathNameW(file.c_str(), short_name.data(), static_cast<DWORD>(short_name.size()));
  // 0 means failure and a value not below the buffer size means it did not fit; in both cases the
  // long name is kept.
  if (n > 0 && n < short_name.size()) file = short_name.substr(0, n);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0))
    throw Error(format("Cannot read spreadsheet {}: {}", path, system_message(GetLastError())));
  // The security attributes made both ends inheritable. The helper needs only the write end, so
  // the read end is taken back.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  // What the library says while dying is not ours to show.
  HANDLE nowhere = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = write_end;
  startup.hStdError = nowhere;
  PROCESS_INFORMATION child{};
  // CreateProcessW may write into its command line, so it gets a modifiable string and not a
  // temporary's c_str.
  std::wstring command = command_argument(wide(program)) + L" " + command_argument(file);
  const BOOL started = CreateProcessW(wide(program).c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                      nullptr, nullptr, &startup, &child);
  // Saved at once, because the CloseHandle calls that follow may replace the thread's last error.
  const DWORD start_error = GetLastError();
  // As with the pipe on other systems, ReadFile sees the end only once our own write handle is
  // closed.
  CloseHandle(write_end);
  if (nowhere != INVALID_HANDLE_VALUE) CloseHandle(nowhere);
  if (!started) {
    CloseHandle(read_end);
    throw Error(format("Cannot read spreadsheet {}: the helper program {} cannot be started ({})", path, program,
                       system_message(start_error)));
  }
  std::string data;
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(read_end, buf, sizeof buf, &got, nullptr) && got > 0) data.append(buf, got);
  CloseHandle(read_end);
  WaitForSingleObject(child.hProcess, INFINITE);
  // Starts as a failure, so an exit code that cannot be fetched counts as a damaged file.
  DWORD status = 1;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hProcess);
  CloseHandle(child.hThread);
  if (status == 3) {
    // The helper names the file by the name it was given: the user's name
    // for it takes the short one's place.
    const std::string given = "Cannot read spreadsheet " + files::utf8_of(std::filesystem::path(file)) + ": ";
    // Only a message with exactly this beginning is rewritten; others pass unchanged.
    if (data.rfind(given, 0) == 0) data = "Cannot read spreadsheet " + path + ": " + data.substr(given.size());
    throw Error(data);
  }
  if (status != 0) throw Error(format("Cannot read spreadsheet {}: the file is damaged", path));
  return xls_table_from_cells_text(data, path);
}
#endif

namespace {

std::vector<std::vector<Value>> xls_grid(const std::string& path) {
  const void* handle = nullptr;
  if (freexl_open(path.c_str(), &handle) != FREEXL_OK) {
    // A failed open may still have produced a handle, and the guard that would close it does not
    // exist yet.
    if (handle) freexl_close(handle);
    throw Error(format("Cannot read spreadsheet {}: not a readable .xls file", path));
  }
  std::unique_ptr<const void, int (*)(const void*)> guard(handle, freexl_close);
  unsigned int rows = 0;
  unsigned short cols = 0;
  // The order matters: the dimensions are those of the selected sheet, here the first, so
  // selection has to succeed before they are asked for.
  if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK ||
      freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK)
    throw Error(format("Cannot read spreadsheet {}: it has no readable sheet", path));
  std::vector<std::vector<Value>> grid;
  for (unsigned int r = 0; r < rows; ++r) {
    std::vector<Value> row(cols);
    bool any = false;
    for (unsigned short c = 0; c < cols; ++c) {
      FreeXL_CellValue cell;
      // A cell that cannot be read stays empty instead of failing the file.
      if (freexl_get_cell_value(handle, r, c, &cell) != FREEXL_OK) continue;
      switch (cell.type) {
        case FREEXL_CELL_INT:
          row[c] = Value(static_cast<long long>(cell.value.int_value));
          break;
        case FREEXL_CELL_DOUBLE:
          row[c] = Value(cell.value.double_value);
          break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
          // Dates and times arrive from the library as text and stay text. The copy is needed
          // because the library owns the characters and frees them on close.
          row[c] = Value(std::string(cell.value.text_value ? cell.value.text_value : ""));
          break;
        default:
          break;
      }
      any = any || !row[c].is_empty();
    }
    // Rows without a value are left out, as for .xlsx, so the first row that has one becomes the
    // header.
    if (any) grid.push_back(std::move(row));
  }
  return grid;
}

}  // namespace

Table read_csv_table(const std::string& path) {
  csv::Reader reader = csv::Reader::from_file(path, csv::Decoding::strict);
  Table t;
  t.columns = reader.fieldnames();
  csv::Row row;
  while (reader.next(row)) {
    // Sized by the header, so fields missing from a short row stay empty Values. Filled fields
    // remain text here, even when they look like numbers, whereas spreadsheet cells may hold
    // numbers.
    std::vector<Value> cells(t.columns.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
      if (auto c = row.at(i); c && !c->empty()) cells[i] = Value(*c);
    t.rows.push_back(std::move(cells));
  }
  return t;
}

Table read_table(const std::string& path) {
  if (!files::is_regular_file(path)) throw Error(format("Cannot read file {}: it does not exist", path));
  const std::string ext = lower_extension(path);
  if (ext == "csv") return read_csv_table(path);
  // Any extension other than csv and xls, or none, is tried as .xlsx. Unnamed columns may repeat
  // in the check below, and the positions it reports count from 1.
  Table t = ext == "xls" ? read_xls(path) : read_xlsx(path);
  // The same rule as the CSV reader's: a repeated column name is ambiguous.
  for (std::size_t i = 0; i < t.columns.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (!t.columns[i].empty() && t.columns[i] == t.columns[j])
        throw InvalidValue(
            format("Invalid format for spreadsheet {}: the column \"{}\" appears twice in the header "
                   "(columns {} and {})",
                   path, text::shown(t.columns[i]), j + 1, i + 1));
  return t;
}

std::string csv_text(const Table& table) {
  std::string content;
  csv::append_row(content, table.columns, utils::newline());
  std::vector<std::string> cells(table.columns.size());
  for (const auto& row : table.rows) {
    // Each line gets exactly as many fields as the header: shorter rows are filled with empty text
    // and longer ones cut. All of cells is overwritten each time, so nothing carries over from the
    // previous row.
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = i < row.size() ? cell_text(row[i]) : std::string();
    csv::append_row(content, cells, utils::newline());
  }
  return content;
}

}  // namespace glyphora::tables
