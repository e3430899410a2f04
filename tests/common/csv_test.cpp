#include "common/csv.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "common/value.hpp"
#include "support/temp_dir.hpp"

using glyphora::csv::Decoding;
using glyphora::csv::Reader;
using glyphora::csv::Row;

namespace {

// The comparison covers the line number too, so a row with the right cells but the wrong line
// fails.
struct ReadRow {
  std::vector<std::string> cells;
  std::size_t line;
  friend bool operator==(const ReadRow&, const ReadRow&) = default;
};

// The cells the row really has (not the spare buffers kept for reuse).
std::vector<std::string> cells_of(const Row& row) {
  std::vector<std::string> out;
  // The first index without a cell ends the loop. An empty cell is still a cell and does not end
  // it.
  for (std::size_t i = 0;; ++i) {
    auto c = row.at(i);
    if (!c) break;
    out.emplace_back(*c);
  }
  return out;
}

// One Row serves the whole text, so every test using this helper also exercises reuse. The header
// is not among the rows returned.
std::vector<ReadRow> rows_of(std::string text) {
  Reader r(std::move(text), "f.csv");
  std::vector<ReadRow> out;
  Row row;
  while (r.next(row)) out.push_back({cells_of(row), row.line_num()});
  return out;
}

}  // namespace

TEST(CsvReader, GivesRowsWithThePhysicalLineOfTheirLastLine) {
  // Header is line 1; a quoted line break makes a row span two lines; blank
  // lines are skipped but counted.
  const auto rows = rows_of("a,b\n1,2\n\n\"x\ny\",3\n4,\"q\"\"uote\"\n");
  const std::vector<ReadRow> expected = {{{"1", "2"}, 2}, {{"x\ny", "3"}, 5}, {{"4", "q\"uote"}, 6}};
  EXPECT_EQ(rows, expected);
}

TEST(CsvReader, CrLfAndLfReadAlike) {
  EXPECT_EQ(rows_of("a,b\r\n1,2\r\n\r\n3,4\r\n"), rows_of("a,b\n1,2\n\n3,4\n"));
  // The last row counts even when no line end follows it.
  EXPECT_EQ(rows_of("a,b\r\n1,2"), rows_of("a,b\n1,2\n"));
}

TEST(CsvReader, FollowsTheLenientQuotingRules) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"a\"b,c", {"a\"b", "c"}},          // a quote inside an unquoted field is literal
      {"\"ab\"c,d", {"abc", "d"}},         // text after a closing quote is kept
      {"\"\"", {""}},                      // one empty field is a row, not a blank line
      {",", {"", ""}},
      {" x , y ", {" x ", " y "}},         // blanks are kept
  };
  for (const auto& [line, cells] : cases) {
    // The header has one column while several cases have two cells; cells beyond the header are
    // still given.
    const auto rows = rows_of("h\n" + line + "\n");
    ASSERT_EQ(rows.size(), 1u) << line;
    EXPECT_EQ(rows[0].cells, cells) << line;
  }
}

TEST(CsvReader, AQuoteNeverClosedIsReportedWhereItBegan) {
  try {
    rows_of("h\n1\n\"open,\nmore\nrows\n");
    FAIL();
  } catch (const glyphora::InvalidValue& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read f.csv: the quoted field that begins in line 3 is never closed");
  }
}

TEST(CsvReader, AByteOrderMarkIsNoPartOfTheFirstName) {
  // If the three mark bytes stayed in the name, looking up target_id would find nothing.
  Reader r("\xEF\xBB\xBFtarget_id,target\n1,cat\n", "f.csv");
  EXPECT_EQ(r.fieldnames(), (std::vector<std::string>{"target_id", "target"}));
  Row row;
  ASSERT_TRUE(r.next(row));
  EXPECT_EQ(row.get("target_id"), "1");
  EXPECT_EQ(row.line_num(), 2u);
}

TEST(CsvReader, FindsColumnsByNameAndReportsMissingCells) {
  Reader r("b,a,extra\n2,1\n", "f.csv");
  Row row;
  ASSERT_TRUE(r.next(row));
  EXPECT_EQ(row.get("a"), "1");
  EXPECT_EQ(row.get("b"), "2");
  EXPECT_FALSE(row.get("extra").has_value());  // the row is shorter than the header
  EXPECT_FALSE(row.get("nope").has_value());
  // has_column asks the header, so it holds even for a row in which get finds no cell.
  EXPECT_TRUE(row.has_column("extra"));
  EXPECT_FALSE(r.next(row));
}

TEST(CsvReader, AColumnNamedTwiceIsRefused) {
  // Which of the two a reader takes is arbitrary: the table is ambiguous.
  try {
    Reader r("x,y,x\n1,2,3\n", "f.csv");
    FAIL();
  } catch (const glyphora::InvalidValue& e) {
    EXPECT_STREQ(e.what(), "Invalid format for CSV file f.csv: the column \"x\" appears twice in the header "
                           "(columns 1 and 3)");
  }
  Reader unnamed("a,,\n1,2,3\n", "f.csv");  // unnamed columns are never looked up
  EXPECT_EQ(unnamed.fieldnames().size(), 3u);
}

TEST(CsvReader, EmptyTextHasNoHeader) {
  Reader r("", "f.csv");
  EXPECT_FALSE(r.has_header());
  EXPECT_TRUE(r.fieldnames().empty());
  Row row;
  EXPECT_FALSE(r.next(row));
}

TEST(CsvReader, ReusedRowDoesNotLeakCellsOfALongerEarlierRow) {
  Reader r("a,b,c\n1,2,3\n4\n", "f.csv");
  Row row;
  ASSERT_TRUE(r.next(row));
  // The second row has one cell where the first had three, so 2 and 3 must no longer be reachable.
  ASSERT_TRUE(r.next(row));
  EXPECT_EQ(row.get("a"), "4");
  EXPECT_FALSE(row.get("b").has_value());
  EXPECT_EQ(cells_of(row), std::vector<std::string>{"4"});
}

TEST(CsvReader, DecodesStrictlyOrDropsBadBytes) {
  glyphora::testing::TempDir dir;
  const std::string path = dir.write("bad.csv", "a\nok\nx\xFFy\n");
  try {
    // The whole text is checked while the file is opened, before any row is asked for.
    Reader::from_file(path, Decoding::strict);
    FAIL() << "strict decoding accepted a bad byte";
  } catch (const glyphora::InvalidValue& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read " + path + " as UTF-8 text: invalid byte in line 3");
  }
  // The bad byte vanishes and its neighbours join, so the third line gives xy.
  Reader lenient = Reader::from_file(path, Decoding::drop_invalid);
  Row row;
  ASSERT_TRUE(lenient.next(row));
  ASSERT_TRUE(lenient.next(row));
  EXPECT_EQ(row.get("a"), "xy");
}

TEST(CsvReader, MissingFileFailsNamingIt) {
  try {
    Reader::from_file("/nonexistent/x.csv", Decoding::strict);
    FAIL();
  } catch (const glyphora::Error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/x.csv"), std::string::npos);
  }
}

TEST(CsvWriter, QuotesOnlyWhenNeededAndRoundTrips) {
  // A comma, a quote, a line feed or a carriage return calls for quotes. A leading blank does not,
  // nor does an empty field among others.
  const std::vector<std::string> fields = {"plain", "a,b", "say \"hi\"", "two\nlines", "", "cr\rx", " lead"};
  const std::string line = glyphora::csv::format_row(fields, "\n");
  EXPECT_EQ(line, "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",,\"cr\rx\", lead\n");
  glyphora::csv::Writer w("\r\n");
  // The Reader takes the first row as the header, so a row of distinct names has to come before
  // the fields.
  w.row({"h1", "h2", "h3", "h4", "h5", "h6", "h7"}).row(fields);
  Reader r(w.str(), "f.csv");
  Row row;
  ASSERT_TRUE(r.next(row));
  EXPECT_EQ(cells_of(row), fields);
  // A lone empty field is written as two quotes, because a bare line end would be read as a blank
  // line and skipped.
  EXPECT_EQ(glyphora::csv::format_row({""}, "\n"), "\"\"\n");
}

// A wide table (a spreadsheet export with thousands of columns) reads by
// name like a narrow one, into records that keep their order and take a
// value set twice once.
TEST(CsvReader, AWideTableReadsByNameIntoRecords) {
  std::string header = "id", row_text = "7";
  for (int i = 0; i < 5000; ++i) {
    header += ",c" + std::to_string(i);
    row_text += "," + std::to_string(i * 2);
  }
  Reader r(header + "\n" + row_text + "\n", "wide.csv");
  Row row;
  ASSERT_TRUE(r.next(row));
  EXPECT_EQ(row.get("c4999"), "9998");
  EXPECT_EQ(row.get("id"), "7");
  glyphora::Record rec;
  for (const auto& name : r.fieldnames()) rec.set(name, glyphora::Value(std::string(*row.get(name))));
  rec.set("c10", glyphora::Value(std::string("again")));
  rec.set("new", glyphora::Value(1LL));
  ASSERT_EQ(rec.size(), 5002u);
  EXPECT_EQ(rec.items()[11].first, "c10");
  EXPECT_EQ(rec.get("c10").to_string(), "again");
  EXPECT_EQ(rec.items().back().first, "new");
  EXPECT_FALSE(rec.contains("c5000"));
  glyphora::Record copy = rec;
  EXPECT_EQ(copy, rec);
  EXPECT_EQ(copy.get("c4999").to_string(), "9998");
  EXPECT_THROW(Reader(header + ",c4000\n", "wide.csv"), glyphora::InvalidValue);
}

// A file read a piece at a time gives what the whole file gives: rows, line
// numbers and positions, with quoted line breaks, CR LF pairs and UTF-8
// sequences cut by the end of a piece; at most the bytes asked for; and the
// first bad byte named by its line, in any piece.
TEST(CsvReader, AFileStreamedReadsAsTheWholeFile) {
  glyphora::testing::TempDir dir;
  std::string text = "\xEF\xBB\xBFname,note\r\n";
  for (int i = 0; text.size() < 3'300'000; ++i) {
    text += "r" + std::to_string(i) + ",";
    text += i % 7 == 0 ? "\"two\nlines, \"\"quoted\"\"\"" : i % 5 == 0 ? "caf\xC3\xA9 \xE2\x82\xAC" : "plain";
    text += i % 3 ? "\r\n" : "\n";
    if (i % 1000 == 0) text += "\n";  // a blank line
  }
  const std::string path = dir.write("big.csv", text);
  auto read_all = [](Reader r) {
    std::vector<std::pair<ReadRow, std::uint64_t>> out;
    Row row;
    while (r.next(row)) out.push_back({{cells_of(row), row.line_num()}, r.position()});
    return out;
  };
  const auto whole = read_all(Reader::from_file(path, Decoding::strict));
  ASSERT_GT(whole.size(), 100'000u);
  EXPECT_EQ(read_all(Reader::stream_file(path, Decoding::strict)), whole);
  EXPECT_EQ(Reader::stream_file(path, Decoding::strict).fieldnames(), (std::vector<std::string>{"name", "note"}));

  // Limited to the bytes of the rows up to one past the second piece.
  const auto cut = std::find_if(whole.begin(), whole.end(), [](const auto& r) { return r.second > 2'200'000; });
  const auto limited = read_all(Reader::stream_file(path, Decoding::strict, cut->second));
  EXPECT_EQ(limited, std::vector(whole.begin(), cut + 1));

  // A bad byte far into the file, in either decoding.
  std::string bad = text;
  bad.insert(bad.size() - 10, "\xFF");
  const std::string bad_path = dir.write("bad.csv", bad);
  const auto bad_line = 1 + std::count(bad.begin(), bad.end() - 10, '\n');
  try {
    read_all(Reader::stream_file(bad_path, Decoding::strict));
    FAIL() << "a bad byte was read";
  } catch (const glyphora::InvalidValue& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot read " + bad_path + " as UTF-8 text: invalid byte in line " + std::to_string(bad_line));
  }
  Reader lenient = Reader::stream_file(bad_path, Decoding::drop_invalid);
  EXPECT_EQ(read_all(std::move(lenient)).size(), whole.size());
}
