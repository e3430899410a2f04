#pragma once
// A table of named columns read from a CSV file or from the first sheet of a
// spreadsheet (.xlsx, .xls), and written back as CSV. Cells are empty,
// numbers or texts; numbers are written in their usual decimal form (17, 2.5).

#include <string>
#include <vector>

#include "common/value.hpp"

namespace glyphora::tables {

struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<Value>> rows;  // each row as long as columns

  // Index of a column, or -1.
  int column(const std::string& name) const;
};

// The text form of a cell: numbers in their usual decimal form ("17",
// "2.5"), empty cells as the empty text.
std::string cell_text(const Value& v);

// Reads by the file name's last dot-separated part: "csv" (any case) as CSV,
// "xls" with the .xls reader, anything else as .xlsx. The first row is the
// header. Fails with a message naming the file.
Table read_table(const std::string& path);
Table read_csv_table(const std::string& path);
Table read_xlsx(const std::string& path);
Table read_xls(const std::string& path);

// .xls files are parsed by the helper program "glyphora-read-xls" (the
// spreadsheet library has crashed on damaged files): by default the one in
// the running program's folder; tests and tools name another.
void set_xls_reader_program(std::string program);
std::string xls_reader_program();
// What the helper prints for an .xls file: one CSV row per sheet row, each
// cell a type letter (e empty, i whole number, d decimal, t text) and its
// text. Fails (Error) when the library refuses the file.
std::string xls_cells_text(const std::string& path);
// The table the helper's output describes; a malformed output is a damaged
// file.
Table xls_table_from_cells_text(const std::string& text, const std::string& path);

// Writes all columns as CSV with a header row, without a row-number column.
// The table as CSV text: the header, then the rows.
std::string csv_text(const Table& table);

}  // namespace glyphora::tables
