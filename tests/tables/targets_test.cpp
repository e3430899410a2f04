/*
 * Checks what the table reader and the target loader give for fixture files and for workbooks
 * packed at run time, and how they refuse bad input. Files in .xls format are read through a
 * separate helper program whose path is a setting shared by all tests here: it is set during
 * static initialization, and the tests that swap it set it back at their end. A table without the
 * needed columns comes back as an error pair, while a file that cannot be read raises
 * glyphora::Error, so the tests use two styles of check.
 */
#include "tables/targets.hpp"

#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <map>

#include "common/error.hpp"
#include "tables/table_reader.hpp"
#include "support/line_ends.hpp"
#include "support/temp_dir.hpp"

namespace rec = glyphora::recording;
namespace tables = glyphora::tables;

namespace {
// The macro has to be a string literal, since it is joined to the folder name at compile time.
const std::string data = GLYPHORA_TEST_DATA "/targets/";
// The .xls helper of this build.
const bool helper_named = (tables::set_xls_reader_program(GLYPHORA_XLS_READER), true);

// Flattens each target to id|value|sound, so one comparison covers the whole list and a failure
// prints it readably. A target without a sound ends in a bare bar, as in "a7|dog|".
std::vector<std::string> describe(const std::vector<rec::Target>& targets) {
  std::vector<std::string> out;
  for (const auto& t : targets) out.push_back(t.id + "|" + t.value + "|" + t.sound_file_name);
  return out;
}
}  // namespace

TEST(LoadTargets, SpreadsheetsAndCsvGiveTextCells) {
  // Loading tidies the cells: the CSV copy of list.xlsx further down shows " cat " with spaces and
  // "nan" as the bird's sound, which here become "cat" and no sound.
  const std::vector<std::string> expected = {"17|cat|cat.mp3", "a7|dog|", "3|bird|"};
  for (const char* file : {"list.xlsx", "list.xls"}) {
    const auto loaded = glyphora::tables::load_targets(data + file);
    // Has to be an ASSERT, as the next lines dereference the optional.
    ASSERT_TRUE(loaded.targets) << file;
    EXPECT_EQ(describe(*loaded.targets), expected) << file;
    EXPECT_EQ(loaded.has_sound_column, true);
    EXPECT_TRUE((*loaded.targets)[0].has_sound());
    EXPECT_FALSE((*loaded.targets)[2].has_sound());  // "nan"
  }
  // The upper-case extension must be recognised too. This list has no sound column, which is
  // reported apart from a target whose sound is empty.
  const auto csv = glyphora::tables::load_targets(data + "List.CSV");
  ASSERT_TRUE(csv.targets);
  EXPECT_EQ(describe(*csv.targets), std::vector<std::string>{"1|cat|"});
  EXPECT_EQ(csv.has_sound_column, false);
}

TEST(LoadTargets, MissingTargetColumnIsAnErrorPair) {
  const auto loaded = glyphora::tables::load_targets(data + "no_target.csv");
  EXPECT_FALSE(loaded.targets);
  EXPECT_FALSE(loaded.has_sound_column);
  ASSERT_TRUE(loaded.error);
  // The first half of the pair is a short title, the second the full explanation.
  EXPECT_EQ(loaded.error->first, "Wrong targets file format");
  EXPECT_EQ(loaded.error->second,
            "targets file must contain the following fields: 'target_id', 'target'.\nOptional field: 'sound_file_name'");
  EXPECT_THROW(glyphora::tables::load_targets(data + "missing.xlsx"), glyphora::Error);
  glyphora::testing::TempDir dir;
  // The extension promises a package but the bytes are not one, so this fails on content, where
  // the line above the folder fails on a missing file.
  EXPECT_THROW(glyphora::tables::load_targets(dir.write("bad.xlsx", "not a zip")), glyphora::Error);
}

TEST(TableReader, InlineStringsAbsolutePartsAndSparseRows) {
  const auto t = tables::read_xlsx(data + "inline.xlsx");
  // Columns keep the order of the sheet, so index 0 is the target and index 1 the id in the rows
  // below.
  EXPECT_EQ(t.columns, (std::vector<std::string>{"target", "target_id"}));
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(tables::cell_text(t.rows[0][1]), "7");  // the number 007
  // A cell left out of a sparse row must still hold its place, or the id 12 would slide into the
  // target column.
  EXPECT_TRUE(t.rows[1][0].is_empty());
  EXPECT_EQ(tables::cell_text(t.rows[1][1]), "12");
}

TEST(TableReader, SpreadsheetCopyAsCsv) {
  // The copy keeps cells as they are: the spaces around cat and the word nan survive, and an empty
  // cell leaves nothing between its commas.
  EXPECT_EQ(tables::csv_text(tables::read_table(data + "list.xlsx")),
            glyphora::testing::written(
                "target_id,target,sound_file_name,notes\n17, cat ,cat.mp3,2.5\na7,dog,,\n3,bird,nan,x\n"));
}

// Found by fuzzing: a damaged .xls on which the spreadsheet library overruns a
// buffer. The file is refused, never read: the library says so, or (with
// instrumentation that catches the overrun) the helper program dies and the
// file is reported damaged. This process goes on either way.
TEST(LoadTargets, DamagedXlsIsRefusedWithoutTakingTheProgramDown) {
  // Both accepted messages share this beginning, so the file is named whichever way it is refused.
  const std::string prefix = "Cannot read spreadsheet " + data + "damaged.xls: ";
  try {
    glyphora::tables::load_targets(data + "damaged.xls");
    FAIL() << "read anyway";
  } catch (const glyphora::Error& e) {
    const std::string message = e.what();
    EXPECT_TRUE(message == prefix + "not a readable .xls file" || message == prefix + "the file is damaged")
        << message;
  }
  EXPECT_TRUE(glyphora::tables::load_targets(data + "list.xls").targets);  // still works afterwards
}

// A helper that dies (as the library can make it) reports the file damaged.
TEST(LoadTargets, AnXlsFileWhoseHelperDiesIsReportedDamaged) {
#ifdef _WIN32
  GTEST_SKIP() << "the dying helper is a shell script";
#endif
  glyphora::testing::TempDir dir;
  // The script sends itself a segmentation fault signal, so the helper ends by a signal and not
  // with an exit code.
  const std::string dying = dir.write("dying-helper", "#!/bin/sh\nkill -SEGV $$\n");
  // A freshly written file is not executable, and without this the helper would fail to start,
  // which is a different error.
  std::filesystem::permissions(dying, std::filesystem::perms::owner_all);
  tables::set_xls_reader_program(dying);
  try {
    glyphora::tables::load_targets(data + "list.xls");
    FAIL();
  } catch (const glyphora::Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot read spreadsheet " + data + "list.xls: the file is damaged");
  }
  // The setting outlasts the test, and later .xls reads need the real helper.
  tables::set_xls_reader_program(GLYPHORA_XLS_READER);
}

// Searching backwards from position 0 can match only at the very start, so the check below fixes
// the beginning of the message and leaves the system's wording after the bracket open.
TEST(LoadTargets, AnXlsFileIsRefusedWhenItsHelperCannotStart) {
  tables::set_xls_reader_program("/no/such/glyphora-read-xls");
  try {
    glyphora::tables::load_targets(data + "list.xls");
    FAIL();
  } catch (const glyphora::Error& e) {
    // Then the system's own words for the missing file.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot read spreadsheet " + data +
                                              "list.xls: the helper program /no/such/glyphora-read-xls cannot be "
                                              "started (",
                                          0),
              0u)
        << e.what();
  }
  tables::set_xls_reader_program(GLYPHORA_XLS_READER);
}

// Found by fuzzing: a package part that declares a size of gigabytes.
TEST(LoadTargets, APartDeclaringAHugeSizeIsRefused) {
  try {
    glyphora::tables::load_targets(data + "huge_part.xlsx");
    FAIL() << "loaded";
  } catch (const glyphora::Error& e) {
    // Only the file name is required; the reason given may vary.
    EXPECT_NE(std::string(e.what()).find("huge_part.xlsx"), std::string::npos) << e.what();
  }
}

namespace {

// A workbook of the given sheet rows and shared texts, packed here.
std::string workbook(const glyphora::testing::TempDir& dir, const std::string& name, const std::string& rows,
                     const std::string& shared = "") {
  const std::string ns = "http://schemas.openxmlformats.org/";
  // The parts form a chain: the root relationships lead to xl/wb.xml, whose sheet names rS, and
  // the workbook's own relationships resolve rS to s1.xml and rT to ss.xml, both relative to xl.
  std::map<std::string, std::string> parts = {
      {"_rels/.rels", "<Relationships xmlns=\"" + ns + "package/2006/relationships\"><Relationship Id=\"r1\" Type=\"" +
                          ns + "officeDocument/2006/relationships/officeDocument\" Target=\"xl/wb.xml\"/></Relationships>"},
      {"xl/wb.xml", "<workbook xmlns=\"" + ns + "spreadsheetml/2006/main\" xmlns:r=\"" + ns +
                        "officeDocument/2006/relationships\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rS\"/>"
                        "</sheets></workbook>"},
      {"xl/_rels/wb.xml.rels", "<Relationships xmlns=\"" + ns + "package/2006/relationships\"><Relationship Id=\"rS\" Type=\"" +
                                   ns + "officeDocument/2006/relationships/worksheet\" Target=\"s1.xml\"/>"
                                   "<Relationship Id=\"rT\" Type=\"" + ns +
                                   "officeDocument/2006/relationships/sharedStrings\" Target=\"ss.xml\"/></Relationships>"},
      {"xl/s1.xml", "<worksheet xmlns=\"" + ns + "spreadsheetml/2006/main\"><sheetData>" + rows + "</sheetData></worksheet>"},
      {"xl/ss.xml", "<sst xmlns=\"" + ns + "spreadsheetml/2006/main\">" + shared + "</sst>"}};
  const std::string path = dir.file(name);
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // libzip reads the texts when the archive closes; they live until then.
  for (const auto& [part, text] : parts)
    zip_file_add(z, part.c_str(), zip_source_buffer(z, text.data(), text.size(), 0), ZIP_FL_OVERWRITE);
  // Writes the archive. The sources were added with a last argument of 0, so libzip does not free
  // the texts, which stay owned by the map.
  zip_close(z);
  return path;
}

}  // namespace

// Workbooks small on disk that would need gigabytes (one shared text in many
// cells; a cell in column ZZZZZZ) or name a place no sheet has are refused,
// naming the file, in bounded memory.
TEST(LoadTargets, SpreadsheetBombsAreRefusedNamingTheFile) {
  glyphora::testing::TempDir dir;
  const std::string header = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>target</t></is></c></row>";
  std::string many;
  // Rows 2 to 299 make 298 cells, all pointing at shared text 0. With a text of 1 MiB that is 298
  // MiB once expanded, over the 256 MB limit, though the text is stored only once.
  for (int i = 2; i < 300; ++i) many += "<row r=\"" + std::to_string(i) + "\"><c t=\"s\"><v>0</v></c></row>";
  struct Case {
    std::string file, rows, shared, message;
  };
  // Each case breaks one limit. An .xlsx sheet ends at column XFD (16,384) and row 1,048,576,
  // while ZZZZZZ is column 321,272,406 and A1048577 is one row too far. That last one is a bad
  // cell reference, and its expected message is the column one; a bad row number has its own.
  for (const Case& c : std::vector<Case>{
           {"shared.xlsx", header + many, "<si><t>" + std::string(1u << 20, 'w') + "</t></si>",
            "more than 256 MB of text"},
           {"column.xlsx", header + "<row r=\"2\"><c r=\"ZZZZZZ2\"><v>1</v></c></row>", "", "beyond the last column"},
           {"row.xlsx", header + "<row r=\"2000000\"><c><v>1</v></c></row>", "", "beyond the last row"},
           {"cell_row.xlsx", header + "<row><c r=\"A1048577\"><v>1</v></c></row>", "", "beyond the last column"}}) {
    const std::string path = workbook(dir, c.file, c.rows, c.shared);
    try {
      tables::read_table(path);
      FAIL() << c.file << " was read";
    } catch (const glyphora::Error& e) {
      // The message has to give the reason as well as the file, so a refusal on other grounds does
      // not pass.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
    }
  }
}
