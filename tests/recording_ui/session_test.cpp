// Session set-up: start, configuration, copies of the targets file,
// continuing an interrupted session, ending, the tablet check.

#include <unistd.h>

#include <QAction>
#include <filesystem>

#include "common/diagnostics.hpp"
#include "common/folder_lock.hpp"
#include "rawsession/reader.hpp"
#include "recording_ui/recorder_fixture.hpp"

using namespace glyphora::testing;
namespace fs = std::filesystem;

namespace {

// Keeps the box's order and its duplicates, so comparing with a list also catches a type or target
// listed twice.
QStringList entries(const QComboBox* box) {
  QStringList list;
  for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
  return list;
}

// Nine columns. The rows the tests append end in a comma when the last one, sound_file_length, is
// empty.
const std::string index_header =
    "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n";

}  // namespace

TEST_F(RecorderTest, StartingASessionCopiesTheTargetsAndShowsTheFirstTarget) {
  auto& w = make_window();
  // The upper-case extension and the dot in the folder name are deliberate: the copy must still be
  // recognised as CSV and get its fixed name.
  const std::string targets = write_targets(three_targets, "sub.dir/TARGETS.CSV");
  start_session(targets);
  EXPECT_TRUE(w.session().started());
  EXPECT_TRUE(w.session().start_time().has_value());
  EXPECT_EQ(target_text(), "cat");
  EXPECT_EQ(target_id(), "1");
  EXPECT_EQ(entries(w.combox_targets), (QStringList{"1-cat", "2-dog", "3-sun"}));
  // confirm_config() leaves the field of error types alone, so the three defaults apply.
  EXPECT_EQ(entries(w.combox_errors), (QStringList{"Spelling", "Motor", "Incomplete"}));
  // The title takes the file name as it is spelled, without its folder.
  EXPECT_EQ(w.windowTitle(), "Glyphora Recorder   TARGETS.CSV");
  EXPECT_EQ(w.lbl_total_targets->text(), "Total targets: 3");
  EXPECT_EQ(w.lbl_remaining->text(), "Remaining targets: 3");
  // Copied byte for byte, whatever the case of the extension or the dots of the folders.
  EXPECT_EQ(dir.read("results/Original_targets_file_copy.csv"), three_targets);
  // Nothing is done yet, so the list of remaining targets equals the whole list.
  EXPECT_EQ(dir.read("results/remaining_targets.csv"), three_targets);
  EXPECT_TRUE(w.btn_next->isEnabled());
  EXPECT_FALSE(w.btn_reset->isEnabled());
  EXPECT_TRUE(w.btn_end_ssn->isEnabled());
  EXPECT_FALSE(w.btn_start_ssn->isEnabled());
  EXPECT_TRUE(w.menu_add_error->isEnabled());
  EXPECT_FALSE(w.btn_play->isEnabled());  // no sound column
  // The beep, from the executable's folder.
  EXPECT_EQ(sound->calls,
            (std::vector<std::string>{"load " GLYPHORA_PACKAGE_DIR "/sounds/beep_sound.mp3", "play"}));
}

TEST_F(RecorderTest, ASpreadsheetIsCopiedAsCsv) {
  auto& w = make_window();
  start_session(std::string(GLYPHORA_TEST_DATA) + "/targets/list.xlsx");
  ASSERT_TRUE(w.session().started());
  const std::string copy = dir.read("results/Original_targets_file_copy.csv");
  // No trial has been recorded, so both files must hold the same converted list.
  EXPECT_EQ(copy, dir.read("results/remaining_targets.csv"));
  // rfind with position 0 tests the beginning only: it gives 0 if the text starts with the header
  // and npos otherwise.
  EXPECT_EQ(copy.rfind("target_id,target", 0), 0u) << copy;
}

// A new session in a folder that holds one would replace its index and
// orphan its trajectory files: the folder's session is only ever continued.
TEST_F(RecorderTest, AFolderThatHoldsASessionIsContinuedOrLeftAlone) {
  // One finished trial: trial 1, coded OK, for target 2.
  const std::string rows = "1,2,dog,OK,3.5,2026-12-01,10:00:01,trajectory_trial_1_target_2.csv,\n";
  const QString text =
      "The chosen folder already holds a recorded session (its 'trials.csv' file).\nA new session cannot be started "
      "there without overwriting it.\n\nContinue that session, or cancel and choose another folder?";
  // The refusal comes first and must leave the index as it was; each round then writes the
  // folder's files afresh.
  for (const bool go_on : {false, true}) {
    auto& w = make_window();
    // These targets differ from those in the file chosen below, so the combo box shows which of
    // the two lists the session uses.
    dir.write("results/Original_targets_file_copy.csv", "target_id,target\n2,dog\n5,sun\n");
    dir.write("results/trials.csv", index_header + rows);
    ScriptedPrompter p;
    p.message("Starting a new session")
        .open_file("Choose Targets file", QString::fromStdString(write_targets(three_targets)))
        .directory("Select results directory", QString::fromStdString(results))
        .confirm("Folder holds a session", go_on, text);
    // Agreeing goes straight to the configuration dialog. Declining leads back to the choice of
    // folder, which is cancelled here, and the question that follows is answered with no.
    if (go_on)
      p.dialog<QDialog>(confirm_config());
    else
      p.directory("Select results directory", std::nullopt).question("Error", false);
    w.btn_start_ssn->click();
    EXPECT_EQ(w.session().started(), go_on);
    EXPECT_EQ(dir.read("results/trials.csv"), index_header + rows);
    if (!go_on) continue;
    // The folder's own targets and trials, numbered on from its index.
    EXPECT_EQ(entries(w.combox_targets), (QStringList{"2-dog", "5-sun"}));
    // The highest trial number in the index is 1, so the next is 2.
    EXPECT_EQ(w.session().next_trial_id(), 2);
    EXPECT_EQ(target_text(), "sun");  // dog is done
    ScriptedPrompter end;
    end.question_no("Wait!", true);
    w.btn_end_ssn->click();
    // This check follows a save by the recorder, so the expected text goes through written(); the
    // one above compares with the text the test put there itself.
    EXPECT_EQ(dir.read("results/trials.csv"), written(index_header + rows));
  }
}

TEST_F(RecorderTest, AFolderWithOtherFilesIsAcceptedWithAWarning) {
  auto& w = make_window();
  // There is no trials.csv here, so the folder counts as not empty but not as holding a session:
  // the user gets a warning and can go on.
  dir.write("results/notes.txt", "mine\n");
  ScriptedPrompter p;
  p.message("Starting a new session")
      .open_file("Choose Targets file", QString::fromStdString(write_targets(three_targets)))
      .directory("Select results directory", QString::fromStdString(results))
      .warning("Folder is not empty",
               "Warning, The chosen folder is not empty \n Please make sure no old session files are stored in this "
               "folder \notherwise, use 'continue session' option instead")
      .dialog<QDialog>(confirm_config());
  w.btn_start_ssn->click();
  EXPECT_TRUE(w.session().started());
  EXPECT_EQ(dir.read("results/notes.txt"), "mine\n");
}

TEST_F(RecorderTest, AbandonedChoicesStartNoSessionButStillBeep) {
  auto& w = make_window();
  const QString targets = QString::fromStdString(write_targets(three_targets));
  // Two ways out in one script: cancelling the file choice and answering true brings the same
  // choice again, while cancelling the folder and answering false gives up.
  ScriptedPrompter p;
  p.message("Starting a new session")
      .open_file("Choose Targets file", std::nullopt)
      .question("Error", true)
      .open_file("Choose Targets file", targets)
      .directory("Select results directory", std::nullopt)
      .question("Error", false);
  w.btn_start_ssn->click();
  EXPECT_FALSE(w.session().started());
  // Two calls are one beep: its load and its play.
  EXPECT_EQ(sound->calls.size(), 2u);
  // Starting again loads the targets once, not twice.
  start_session(targets.toStdString());
  // The abandoned attempt had already been given this file, so lists that only grew would hold 6
  // targets here.
  EXPECT_EQ(w.session().targets().size(), 3u);
  EXPECT_EQ(w.combox_targets->count(), 3);
}

TEST_F(RecorderTest, ABadTargetsFileIsRefusedWithItsReason) {
  auto& w = make_window();
  // The first file lacks the required columns. The second has them, but its id contains path
  // separators, and an id becomes part of a trajectory file's name, as in
  // trajectory_trial_1_target_1.csv.
  const struct {
    std::string content;
    QString warning;
  } cases[] = {
      {"id,word\n1,cat\n", "Wrong targets file format"},
      {"target_id,target\n../../x,cat\n", "Wrong targets file format"},
  };
  for (const auto& c : cases) {
    ScriptedPrompter p;
    p.message("Starting a new session")
        .open_file("Choose Targets file", QString::fromStdString(write_targets(c.content)))
        .warning(c.warning)
        .question("Error", false);
    w.btn_start_ssn->click();
    EXPECT_FALSE(w.session().started());
    // A refused file leaves no targets behind, which also lets the next case start clean in the
    // same window.
    EXPECT_TRUE(w.session().targets().empty());
  }
}

TEST_F(RecorderTest, ErrorTypesFromTheConfigurationField) {
  // Each field is split at commas and blank parts are dropped: "a, ,b," gives "a", " ", "b" and
  // "", of which a and b remain. When no part remains, the defaults are used.
  const std::pair<QString, QStringList> cases[] = {
      {"", {"Spelling", "Motor", "Incomplete"}},
      {"a, ,b,", {"a", "b"}},
      {" , ,", {"Spelling", "Motor", "Incomplete"}},  // never an empty list
  };
  for (const auto& [field, expected] : cases) {
    auto& w = make_window();
    start_session(write_targets(three_targets), confirm_config(field));
    EXPECT_EQ(entries(w.combox_errors), expected) << field.toStdString();
    // Confirming again, after an added type, lists nothing twice.
    {
      ScriptedPrompter p;
      // The spaces around the name must go: the list below expects plain "Late".
      p.text("Insert new error type", [](const QString&, const QString&) { return QString("  Late  "); });
      w.menu_add_error->trigger();
    }
    {
      ScriptedPrompter p;
      // Presses OK with the field left as the dialog shows it, so the list is built a second time
      // from the same session.
      p.dialog<QDialog>(confirm_config());
      w.sounds_settings->trigger();
    }
    // The added type comes last and once; for the second case the result is a, b, Late.
    QStringList with_added = expected;
    with_added << "Late";
    EXPECT_EQ(entries(w.combox_errors), with_added) << field.toStdString();
    {
      ScriptedPrompter p;
      p.question_no("Wait!", true);
      w.btn_end_ssn->click();
    }
    // Emptied after the session has ended, because the next round's start_session script expects
    // no question about a folder that is in use or already holds a session.
    fs::remove_all(results);
    fs::create_directories(results);
  }
}

TEST_F(RecorderTest, TheConfigurationDialogIsTheSameAllSessionAndClosingItChangesNothing) {
  auto& w = make_window();
  start_session(write_targets(three_targets), confirm_config("x", true));
  // The choice that any coded trial completes a target was made in the dialog, so errors do not
  // bring a target back.
  EXPECT_FALSE(w.session().errors_remain());
  // Taken before the dialog opens again, so the pointer can be compared: the window keeps one
  // dialog as its child and does not build another.
  QDialog* first = window->findChild<QDialog*>();
  ScriptedPrompter p;
  p.dialog<QDialog>([&](QDialog& d) {
    EXPECT_EQ(&d, first);
    EXPECT_EQ(d.windowTitle(), "Session configuration");
    EXPECT_TRUE(d.findChild<QRadioButton*>("radio_cyclic_off")->isChecked());
    EXPECT_EQ(d.findChild<QLineEdit*>("lineedit_error_types")->text(), "x");
    // Typed but never confirmed, so the list must still hold only "x" at the end.
    d.findChild<QLineEdit*>("lineedit_error_types")->setText("y");
    return int(QDialog::Rejected);  // closed by its frame
  });
  w.sounds_settings->trigger();
  EXPECT_EQ(entries(w.combox_errors), QStringList{"x"});
}

TEST_F(RecorderTest, ASessionWhoseDialogWasClosedWithoutOkCanStillBeContinued) {
  auto& w = make_window();
  // An answer that touches nothing and reports the dialog as rejected.
  start_session(write_targets(three_targets), [](QDialog&) { return int(QDialog::Rejected); });
  ASSERT_TRUE(w.session().started());
  // This copy supplies the targets when a session is continued, so it must be written even if the
  // configuration is never confirmed.
  EXPECT_EQ(dir.read("results/Original_targets_file_copy.csv"), three_targets);
  // The default error types, never an empty list.
  EXPECT_EQ(entries(w.combox_errors), (QStringList{"Spelling", "Motor", "Incomplete"}));
  // The configuration stays within reach, so it can still be confirmed later in the session.
  EXPECT_TRUE(w.sounds_settings->isEnabled());
}

TEST_F(RecorderTest, ContinuingRestoresEveryIndexRowExactlyOnce) {
  auto& w = make_window();
  // The copy of the targets file: two targets share a text.
  dir.write("results/Original_targets_file_copy.csv", "target_id,target\n1,cat\n2,dog\n3,cat\n");
  // Only a header, with no targets: the three targets expected below can come only from the copy
  // of the targets file.
  dir.write("results/remaining_targets.csv", "target_id,target,sound_file_name\n");
  // Chosen to catch rewriting: the times have one, two or three decimals, one row has a sound
  // length, the numbers jump from 4 to 7, and target 9 is not in the copy.
  const std::string rows =
      "1,1,cat,Motor,3.5,2026-12-01,10:00:01,trajectory_trial_1_target_1.csv,\n"
      "2,1,cat,OK,12.25,2026-12-01,10:00:10,trajectory_trial_2_target_1.csv,1.5\n"
      "3,2,dog,Spelling,20.000,2026-12-01,10:00:20,trajectory_trial_3_target_2.csv,\n"
      "4,3,cat,noValue,30.125,2026-12-01,10:00:30,trajectory_trial_4_target_3.csv,\n"
      "7,9,moon,OK,40.000,2026-12-01,10:00:40,trajectory_trial_7_target_9.csv,\n";
  dir.write("results/trials.csv", index_header + rows);
  continue_session();
  ASSERT_TRUE(w.session().started());
  // One more than the highest trial number, 7, even though that row's target is unknown. Counting
  // the five rows would give 6 and, in time, a second trial 7.
  EXPECT_EQ(w.session().next_trial_id(), 8);
  // Target 1 failed first but its second trial is OK, so it is done; target 2 has only an error.
  EXPECT_EQ(target_text(), "dog");  // the first target not yet "OK"
  ASSERT_EQ(w.session().targets().size(), 3u);
  // Trials are matched by target id, not by text: matching "cat" would give this target three
  // trials, its own two and the one of target 3.
  EXPECT_EQ(w.session().targets()[0].trials.size(), 2u);
  // The latest trial decides: Motor was followed by OK.
  EXPECT_EQ(w.session().targets()[0].rc_code, "OK");
  EXPECT_EQ(w.session().targets()[1].rc_code, "Spelling");
  EXPECT_EQ(w.session().targets()[2].trials.size(), 1u);
  EXPECT_EQ(w.session().targets()[2].rc_code, "noValue");
  // A trial closed before it was coded ("noValue") is still to be done.
  EXPECT_EQ(w.lbl_completed->text(), "Completed targets: 1 OK, 1 Error");
  // Only an OK takes a target off the list, so of three targets two remain: the one with the error
  // and the one not coded.
  EXPECT_EQ(w.lbl_remaining->text(), "Remaining targets: 2");
  // Nothing is lost or changed by the next save, not even the row of a target
  // the copy does not hold.
  ScriptedPrompter p;
  p.question_no("Wait!", true);
  w.btn_end_ssn->click();  // ending the session saves
  EXPECT_EQ(dir.read("results/trials.csv"), written(index_header + rows));
}

TEST_F(RecorderTest, ContinuingWithAnEmptyOrMissingIndex) {
  auto& w = make_window();
  // The targets copy is there but the index is not, so the refusal below is about trials.csv
  // alone.
  dir.write("results/Original_targets_file_copy.csv", three_targets);
  {
    ScriptedPrompter p;
    p.message("Continuing an existing session")
        .directory("Select results directory", QString::fromStdString(results))
        .question("Error", false);
    w.btn_continue_ssn->click();
    // The whole text is checked through the log, since the script above names only the title. The
    // log belongs to p and has to be read inside this block.
    EXPECT_EQ(p.log.back(), "question: Error: Couldn't load trials.csv\nWould you like to try another folder?");
  }
  EXPECT_FALSE(w.session().started());
  // A header without rows is a valid index: the session continues, and numbering begins at 1.
  dir.write("results/trials.csv", index_header);
  {
    continue_session();
  }
  EXPECT_TRUE(w.session().started());
  EXPECT_EQ(w.session().next_trial_id(), 1);
  EXPECT_TRUE(sound->calls.empty());  // no beep when continuing
}

TEST_F(RecorderTest, EndingASessionSavesAndClearsIt) {
  auto& w = make_window();
  start_session(write_targets(three_targets));
  // A single sample at full pressure opens a trial, so the session is ended while that trial is
  // still running.
  poll({packet(100, 200, FULL)});
  {
    ScriptedPrompter p;
    p.question_no("Wait!", true);
    w.btn_end_ssn->click();
  }
  EXPECT_FALSE(w.session().started());
  EXPECT_FALSE(w.session().trial_started());
  EXPECT_TRUE(w.session().targets().empty());
  // Back to 1 although a trial was recorded: numbering belongs to the session, not to the window.
  EXPECT_EQ(w.session().next_trial_id(), 1);
  // -1 stands for no current target.
  EXPECT_EQ(w.session().current_index(), -1);
  EXPECT_FALSE(w.session().results_folder());
  EXPECT_EQ(w.windowTitle(), "Glyphora Recorder");
  EXPECT_EQ(w.combox_targets->count(), 0);
  EXPECT_EQ(w.combox_errors->count(), 0);
  EXPECT_TRUE(w.btn_start_ssn->isEnabled());
  EXPECT_FALSE(w.btn_next->isEnabled());
  EXPECT_FALSE(w.btn_end_ssn->isEnabled());
  EXPECT_FALSE(w.btn_radio_ok->isEnabled());
  EXPECT_FALSE(w.btn_play->isEnabled());
  EXPECT_FALSE(w.sounds_settings->isEnabled());
  EXPECT_EQ(w.lbl_total_targets->text(), "Total targets: 0");
  // The header and one row: the trial that was open when the session ended has been saved.
  EXPECT_EQ(index_rows().size(), 2u);
  // The pen only draws again.
  poll({packet(300, 400, FULL)});
  // The window still takes pen samples after the session, but without a session they open no
  // trial.
  EXPECT_FALSE(w.session().trial_started());
}

TEST_F(RecorderTest, TabletCheckLooksForAPenTabletAmongTheUsbDevices) {
  make_window();
  // A small folder tree takes the place of the system's list of USB devices: one folder per
  // device, with its maker and product in text files. The first device is from another maker.
  dir.write("usb/1-1/manufacturer", "Logitech\n");
  dir.write("usb/1-1/product", "USB Receiver\n");
  {
    ScriptedPrompter p;
    p.critical("No Tablet Detected",
               "Could not verify a connection to a Wacom tablet.\nPlease make sure a tablet is connected.\nYou may "
               "proceed, but unexpected errors may occur");
    // The result is false and the user sees the box; the check itself does not throw.
    EXPECT_FALSE(glyphora::recording::ui::check_if_tablet_connected_usb(dir.file("usb")));
  }
  // Added beside the first device, so one match among several must be enough. No box is scripted
  // for the check that follows, as success shows none.
  dir.write("usb/1-2/manufacturer", "Wacom Co.,Ltd.\n");
  EXPECT_TRUE(glyphora::recording::ui::check_if_tablet_connected_usb(dir.file("usb")));
  {
    ScriptedPrompter p;
    p.critical("No Tablet Detected");
    // A device list that cannot be found counts as no tablet and shows the same box.
    EXPECT_FALSE(glyphora::recording::ui::check_if_tablet_connected_usb(dir.file("no-such-folder")));
  }
}

TEST_F(RecorderTest, OnlineHelpLinksToTheConfiguredPage) {
  auto& w = make_window();
  ScriptedPrompter p;
  p.message("Online help");
  w.menu_online_help->trigger();
  // Only the start of the link is checked, so the configured address may change without breaking
  // this test.
  EXPECT_NE(p.log.back().find("<a href=\"https://"), std::string::npos);
  EXPECT_NE(p.log.back().find(">Press here to visit Glyphora Recorder website</a>"), std::string::npos);
}

TEST_F(RecorderTest, ABeepThatCannotPlayShowsItsBoxAndTheSessionStartsAnyway) {
  // Each kind of exception from the player has a text of its own, which tells the two failures
  // apart.
  const std::pair<SoundLog::Fail, QString> cases[] = {
      {SoundLog::Fail::argument, "Error when trying to access internal sound file (ERR-SND-BEEP-1)."},
      {SoundLog::Fail::player, "Error when trying to play sound file. (ERR-SND-BEEP-2)"},
  };
  for (const auto& [fail, text] : cases) {
    auto& w = make_window();
    // Set after the window is built, which works because the fake player shares this log. The beep
    // follows the configuration dialog, hence the error box as the script's last step.
    sound->fail_load = fail;
    ScriptedPrompter p;
    p.message("Starting a new session")
        .open_file("Choose Targets file", QString::fromStdString(write_targets(three_targets)))
        .directory("Select results directory", QString::fromStdString(results))
        .dialog<QDialog>(confirm_config())
        .message("Error!", text);
    w.btn_start_ssn->click();
    EXPECT_TRUE(w.session().started());
    // The next case starts in an empty folder again (the window lets its
    // folder go first: Windows removes no file that is open).
    ui.reset();
    window.reset();
    fs::remove_all(results);
    fs::create_directories(results);
  }
}

// One writer per results folder: a folder another recorder writes is refused
// with a warning that names it, and another folder may be chosen.
TEST_F(RecorderTest, AFolderAnotherRecorderWritesIsRefused) {
  auto& w = make_window();
  // Held until the test ends, so the folder stays locked for the whole start command. The lock
  // must keep out a second holder even within one process, as both are in this one.
  const glyphora::files::FolderLock other_recorder(results);
#ifdef _WIN32
  const std::string holder = "another process";  // a lock of Windows names no holder
#else
  // The test itself holds the lock, so the process named in the warning is this one.
  const std::string holder = "another process (process " + std::to_string(::getpid()) + ")";
#endif
  ScriptedPrompter p;
  p.message("Starting a new session")
      .open_file("Choose Targets file", QString::fromStdString(write_targets(three_targets)))
      .directory("Select results directory", QString::fromStdString(results))
      .warning("Folder in use", QString::fromStdString("The folder " + results + " is being written by " + holder +
                                                       "; only one program may write a session folder at a time"))
      .question("Error", false);
  w.btn_start_ssn->click();
  EXPECT_FALSE(w.session().started());
  // The refusal comes before the targets are copied, so the other recorder's folder is left
  // untouched.
  EXPECT_FALSE(fs::exists(results + "/Original_targets_file_copy.csv"));
}

// The session's error types, those of the configuration and those added on
// the way, are offered again when the session is continued.
TEST_F(RecorderTest, AContinuedSessionOffersItsErrorTypesAgain) {
  auto& w = make_window();
  start_session(write_targets(three_targets), confirm_config(QString("Spelling, Reversal")));
  {
    ScriptedPrompter p;
    // The two answers are used in order, one for each trigger of the menu action below.
    p.text("Insert new error type", [](const QString&, const QString&) { return QString("Mirror"); })
        .text("Insert new error type", [](const QString&, const QString&) { return QString("   "); });
    w.menu_add_error->trigger();
    w.menu_add_error->trigger();  // a blank type is no type
    p.question_no("Wait!", true);
    w.btn_end_ssn->click();
  }
  // Declared outside the block, because the dialog's answer fills it while the click is running.
  QString offered;
  {
    ScriptedPrompter p;
    p.message("Continuing an existing session")
        .directory("Select results directory", QString::fromStdString(results))
        .dialog<QDialog>([&](QDialog& d) {
          // Read before OK is pressed, so it is what the dialog offers by itself. The dialog is
          // then passed on to confirm_config(), which confirms that text unchanged.
          offered = d.findChild<QLineEdit*>("lineedit_error_types")->text();
          return confirm_config()(d);
        });
    w.btn_continue_ssn->click();
  }
  // The configured types and then the added one, joined by a comma and a space; the blank answer
  // has left no entry.
  EXPECT_EQ(offered, "Spelling, Reversal, Mirror");
  // Ending the session emptied this box, so these entries were put back by continuing.
  EXPECT_EQ(entries(w.combox_errors), (QStringList{"Spelling", "Reversal", "Mirror"}));
}
