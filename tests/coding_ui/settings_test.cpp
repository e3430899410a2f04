/*
 * Checks how the settings dialog shows, validates and stores the shared application configuration.
 * A test queues handlers on a ScriptedPrompter, then calls show_settings_screen, which hands them
 * the dialogs it opens; a handler fills in fields, clicks OK and returns the dialog's result.
 * Accepted values are read back through app_config(). A refused entry opens a second dialog
 * carrying a warning, so those tests queue a second handler that rejects it to end the exchange.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>

#include "coding/ui/settings.hpp"
#include "support/scripted_prompter.hpp"
#include "support/temp_dir.hpp"

using namespace glyphora::coding::ui;
using glyphora::testing::ScriptedPrompter;

namespace {

// Fills the dialog's fields and accepts it.
std::function<int(SettingsDialog&)> enter(QString overlap, QString codes, QString response = {}, QString dots = {},
                                          QString* warning_seen = nullptr) {
  // Captures by value because the handler runs later, inside show_settings_screen, when the
  // parameters of this function are gone.
  return [=](SettingsDialog& d) {
    if (warning_seen) *warning_seen = d.findChild<QLabel*>("warning")->text();
    // Overlap and codes are set even when empty, so an empty code list can be tested; an empty
    // response or dot size instead leaves its combo as it was.
    d.overlap_field()->setText(overlap);
    d.error_codes_field()->setText(codes);
    if (!response.isEmpty()) d.response_combo()->setCurrentText(response);
    if (!dots.isEmpty()) d.dot_size_combo()->setCurrentText(dots);
    d.findChild<QPushButton*>("ok")->click();
    return d.result();
  };
}

class SettingsTest : public ::testing::Test {
 protected:
  // The configuration is global, so values stored by one test would otherwise carry over into the
  // next.
  void SetUp() override { reset_app_config(); }
};

}  // namespace

TEST_F(SettingsTest, DialogShowsTheStoredValues) {
  // The setting is a fraction but the dialog shows a percentage with one decimal: 0.12345 is
  // 12.345 %, shown as 12.3.
  app_config().max_within_char_overlap = 0.12345;
  SettingsDialog d(nullptr, false);
  EXPECT_EQ(d.windowTitle(), "Settings");
  const auto v = d.get_values();
  EXPECT_EQ(v["max_within_char_overlap"].toStdString(), "12.3");
  EXPECT_EQ(v["error_codes"].toStdString(), "WrongNumber,NoResponse,BadHandwriting,TooConnected");
  EXPECT_EQ(v["response_mandatory"].toStdString(), "Mandatory only for correct trials");
  EXPECT_EQ(v["dot_radius"].toStdString(), "3");
  EXPECT_EQ(d.findChild<QPushButton*>("cancel"), nullptr);
  ScriptedPrompter p;
  // OK without any edit still stores what the field shows, so the digits lost in display are lost
  // in the setting too: 12.3 / 100 = 0.123.
  p.dialog<SettingsDialog>([](SettingsDialog& dlg) {
    dlg.findChild<QPushButton*>("ok")->click();
    return dlg.result();
  });
  show_settings_screen();
  EXPECT_DOUBLE_EQ(app_config().max_within_char_overlap, 0.123);
}

TEST_F(SettingsTest, AcceptedValuesAreStoredAtOnce) {
  ScriptedPrompter p;
  // Spaces around the number are tolerated and it is read as a percentage, so 0.5 becomes 0.005.
  // An underscore is allowed inside a code.
  p.dialog<SettingsDialog>(enter(" 0.5 ", "A,Wrong_Number", "Optional", "5"));
  show_settings_screen();
  EXPECT_DOUBLE_EQ(app_config().max_within_char_overlap, 0.005);
  EXPECT_EQ(app_config().error_codes, (std::vector<std::string>{"A", "Wrong_Number"}));
  EXPECT_EQ(app_config().response_mandatory, ResponseMandatory::Optional);
  EXPECT_EQ(app_config().dot_radius, 5);
}

TEST_F(SettingsTest, RefusedEntriesShowTheirWarningAndTheStoredValuesAgain) {
  // Both bounds are exclusive, and a decimal comma is refused as not being a number.
  const std::vector<std::pair<std::pair<QString, QString>, QString>> cases = {
      {{"abc", "A"}, "Invalid \"Maximal overlap\" value"},
      {{"33,5", "A"}, "Invalid \"Maximal overlap\" value"},
      {{"0", "A"}, "Invalid \"Maximal overlap\" value (expecting a value between 0 and 100)"},
      {{"100", "A"}, "Invalid \"Maximal overlap\" value (expecting a value between 0 and 100)"},
      {{"abc", "A B"}, "Invalid \"Maximal overlap\" value"},  // only the first failing check
  };
  const QString codes_warning = "Error codes must be a comma-separated list of letter codes, without spaces";
  // The overlap of 33 is valid, so only the codes can cause the refusal.
  for (const QString codes : {"A, B", "A,B,", ",A", "A,,B", "Err1", ""}) {
    ScriptedPrompter p;
    QString warning, shown_after;
    p.dialog<SettingsDialog>(enter("33", codes));
    p.dialog<SettingsDialog>([&](SettingsDialog& d) {
      warning = d.findChild<QLabel*>("warning")->text();
      // The reopened dialog is filled from the configuration, not from the refused text.
      shown_after = d.error_codes_field()->text();
      return int(QDialog::Rejected);
    });
    show_settings_screen();
    EXPECT_EQ(warning, codes_warning) << codes.toStdString();
    EXPECT_EQ(shown_after.toStdString(), "WrongNumber,NoResponse,BadHandwriting,TooConnected");
  }
  for (const auto& [entry, expected] : cases) {
    ScriptedPrompter p;
    QString warning;
    p.dialog<SettingsDialog>(enter(entry.first, entry.second));
    p.dialog<SettingsDialog>([&](SettingsDialog& d) {
      warning = d.findChild<QLabel*>("warning")->text();
      return int(QDialog::Rejected);  // Escape or the close control
    });
    show_settings_screen(false);
    EXPECT_EQ(warning, expected) << entry.first.toStdString();
    // Still the default of 33 %. Nothing resets the configuration between cases, so a refused
    // entry that leaked into it would show here.
    EXPECT_DOUBLE_EQ(app_config().max_within_char_overlap, 0.33);
  }
}

// The coded folders to learn from besides the session's: one a line, blank
// lines left out; a folder that is not a coded session is refused by name.
TEST_F(SettingsTest, FoldersToLearnFromMustBeCodedSessions) {
  glyphora::testing::TempDir dir;
  // A header row without any trials is enough for the folder to count as a coded session.
  dir.write("coded/trials.csv",
            "trial_id,target_id,sub_trial_num,target,response,time_in_session,rc,has_corrections,traj_file_name,"
            "time_in_day,date,sound_file_length\n");
  dir.write("other/notes.txt", "");
  // Touches only the folder list; the other fields keep their stored, valid values, so the folders
  // alone decide the outcome.
  const auto with_folders = [](QString lines) {
    return [=](SettingsDialog& d) {
      d.findChild<QPlainTextEdit*>("learn_from")->setPlainText(lines);
      d.findChild<QPushButton*>("ok")->click();
      return d.result();
    };
  };
  {
    ScriptedPrompter p;
    QString warning;
    p.dialog<SettingsDialog>(with_folders(QString::fromStdString(dir.file("coded") + "\n" + dir.file("other"))));
    p.dialog<SettingsDialog>([&](SettingsDialog& d) {
      warning = d.findChild<QLabel*>("warning")->text();
      return int(QDialog::Rejected);
    });
    show_settings_screen();
    EXPECT_EQ(warning.toStdString(),
              "Invalid \"coded folders\" value: " + dir.file("other") + " (not a coded session folder)");
    // One bad folder refuses the whole list: the valid one before it is not stored either.
    EXPECT_TRUE(app_config().learn_from.empty());
  }
  ScriptedPrompter p;
  // Blank lines are dropped and the spaces around the path trimmed, leaving exactly one entry.
  p.dialog<SettingsDialog>(with_folders(QString::fromStdString("\n  " + dir.file("coded") + "  \n\n")));
  show_settings_screen();
  EXPECT_EQ(app_config().learn_from, (std::vector<std::string>{dir.file("coded")}));
}
