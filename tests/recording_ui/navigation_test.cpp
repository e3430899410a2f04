// Moving between targets, reset, play and error types; and a whole session
// recorded, interrupted, continued and read back by the coding side.

#include <QAction>
#include <QDir>
#include <QTest>
#include <filesystem>
#include <iostream>

#include "common/diagnostics.hpp"
#include "common/numformat.hpp"
#include "rawsession/reader.hpp"
#include "recording/ui/sound.hpp"
#include "recording_ui/recorder_fixture.hpp"

using namespace glyphora::testing;
namespace fs = std::filesystem;

TEST_F(RecorderTest, PastTheEndWithAnyCodedTrialCompleting) {
  auto& w = make_window();
  start_session(write_targets(three_targets), confirm_config(std::nullopt, true));
  w.btn_next->click();
  w.btn_next->click();
  EXPECT_EQ(target_text(), "sun");
  {
    ScriptedPrompter p;
    p.message("End of targets",
              "Reached the end of the targets file.\nClick \"exit\" to finish, or go back using the \"prev\" or "
              "\"goto\" buttons");
    w.btn_next->click();
  }
  EXPECT_EQ(target_text(), "*End of targets*");
  EXPECT_EQ(w.session().current_index(), 2);
  // The pen starts another trial on the last target.
  poll({packet(10, 20, FULL)});
  EXPECT_TRUE(w.session().trial_started());
  EXPECT_TRUE(fs::exists(results + "/trajectory_trial_1_target_3.csv"));
}

TEST_F(RecorderTest, PastTheEndWithTheDefaultChoiceGoesRoundTargetsNotYetOk) {
  auto& w = make_window();
  start_session(write_targets("target_id,target\n1,cat\n2,dog\n3,sun\n4,sea\n"));
  auto code_trial = [&](QRadioButton* code) {
    poll({packet(10 + w.session().next_trial_id(), 20, FULL)});
    code->click();
    w.btn_next->click();
  };
  code_trial(w.btn_radio_ok);   // cat OK
  code_trial(w.btn_radio_err);  // dog error
  code_trial(w.btn_radio_ok);   // sun OK
  code_trial(w.btn_radio_err);  // sea error: past the end
  EXPECT_TRUE(w.session().skip_ok_targets());
  EXPECT_EQ(target_text(), "dog");
  w.btn_next->click();
  EXPECT_EQ(target_text(), "sea");
  w.btn_prv->click();
  EXPECT_EQ(target_text(), "dog");
  // goto still reaches any target.
  w.combox_targets->setCurrentIndex(0);
  w.btn_goto->click();
  EXPECT_EQ(target_text(), "cat");
  EXPECT_EQ(w.lbl_remaining->text(), "Remaining targets: 2");
}

TEST_F(RecorderTest, PreviousAtTheFirstTargetClosesAndSavesTheTrial) {
  auto& w = make_window();
  start_session(write_targets(three_targets));
  poll({packet(10, 20, FULL)});
  w.btn_radio_ok->click();
  w.btn_prv->click();
  EXPECT_EQ(target_text(), "cat");
  EXPECT_EQ(w.session().current_index(), 0);
  EXPECT_EQ(index_rows().size(), 2u);
  EXPECT_FALSE(w.session().trial_started());
}

TEST_F(RecorderTest, GotoFindsTargetsWhoseIdentifierHoldsADash) {
  auto& w = make_window();
  start_session(write_targets("target_id,target\n1,cat\nA-2,dog\n3,sun\n"));
  w.combox_targets->setCurrentIndex(1);
  w.btn_goto->click();
  EXPECT_EQ(target_text(), "dog");
  EXPECT_EQ(target_id(), "A-2");
}

TEST_F(RecorderTest, ResetStartsTheTrialsFileAgainUnderTheSameNumber) {
  auto& w = make_window();
  start_session(write_targets(three_targets));
  poll({packet(10, 20, FULL), packet(11, 21, FULL)});
  const double started = *w.session().trial_start_time();
  {
    ScriptedPrompter p;
    p.question_no("Reset current Target", false);
    w.btn_reset->click();
  }
  EXPECT_EQ(samples("trajectory_trial_1_target_1.csv").size(), 2u);
  {
    glyphora::diag::Capture out;
    ScriptedPrompter p;
    p.question_no("Reset current Target", true);
    w.btn_reset->click();
    EXPECT_NE(out.text().find("Glyphora: trajectory file deleted, " +
                              glyphora::files::join(results, "trajectory_trial_1_target_1.csv")),
              std::string::npos)
        << out.text();
  }
  EXPECT_TRUE(samples("trajectory_trial_1_target_1.csv").empty());
  EXPECT_EQ(dir.read("results/trajectory_trial_1_target_1.csv"), written("x,y,pressure,time\n"));
  poll({packet(30, 40, FULL)});
  w.btn_radio_ok->click();
  w.btn_next->click();
  EXPECT_EQ(samples("trajectory_trial_1_target_1.csv").size(), 1u);
  EXPECT_EQ(w.session().next_trial_id(), 2);
  EXPECT_EQ(*w.session().trial_start_time(), started);
}

TEST_F(RecorderTest, PlayLoadsTheTargetsSoundAndStartsTheTrial) {
  auto& w = make_window();
  const std::string sounds = dir.file("sounds");
  fs::create_directories(sounds);
  fs::copy_file(GLYPHORA_PACKAGE_DIR "/sounds/beep_sound.mp3", sounds + "/cat.mp3");
  start_session(write_targets("target_id,target,sound_file_name\n1,cat,cat.mp3\n2,dog,../cat.mp3\n3,sun,sun.mp3\n"),
                [&](QDialog& d) {
                  ScriptedPrompter p;
                  p.directory("Select sound files directory", QString::fromStdString(sounds));
                  d.findChild<QPushButton*>("btn_choose_sound_folder")->click();
                  EXPECT_EQ(d.findChild<QLabel*>("label_chosen_folder")->text().toStdString(), sounds);
                  d.findChild<QPushButton*>("btn_cfg_ok")->click();
                  return d.result();
                });
  ASSERT_TRUE(w.session().started());
  EXPECT_TRUE(w.btn_play->isEnabled());
  sound->calls.clear();

  // Before play the pen draws but records nothing.
  poll({packet(10, 20, FULL), packet(15, 25, FULL)});
  EXPECT_FALSE(w.session().trial_started());
  EXPECT_GT(w.drawn_path().elementCount(), 0);

  w.btn_play->click();
  // Qt's path, with its own separators.
  EXPECT_EQ(sound->calls,
            (std::vector<std::string>{
                "load " + QDir::fromNativeSeparators(QString::fromStdString(sounds)).toStdString() + "/cat.mp3", "play"}));
  EXPECT_TRUE(w.session().trial_started());
  EXPECT_FALSE(w.btn_play->isEnabled());
  ASSERT_TRUE(w.session().targets()[0].sound_file_length);
  EXPECT_GT(*w.session().targets()[0].sound_file_length, 0.25);
  EXPECT_LT(*w.session().targets()[0].sound_file_length, 0.45);
  w.btn_radio_ok->click();
  w.btn_next->click();
  EXPECT_TRUE(w.btn_play->isEnabled());
  EXPECT_EQ(index_rows()[1][8], glyphora::numformat::repr(*w.session().targets()[0].sound_file_length));

  // A name that leads outside the sound folder is refused before any loading.
  sound->calls.clear();
  {
    ScriptedPrompter p;
    p.message("Error!", "Error when trying to access sound file.");
    w.btn_play->click();
  }
  EXPECT_TRUE(sound->calls.empty());
  EXPECT_FALSE(w.session().trial_started());

  // A sound the player cannot open: no trial starts.
  w.btn_next->click();
  sound->fail_load = SoundLog::Fail::player;
  {
    ScriptedPrompter p;
    p.message("Error!", "Error when trying to play sound file.");
    w.btn_play->click();
  }
  EXPECT_FALSE(w.session().trial_started());
}

TEST_F(RecorderTest, AddingAnErrorTypeTrimsIt) {
  auto& w = make_window();
  start_session(write_targets(three_targets));
  ScriptedPrompter p;
  p.text("Insert new error type", [](const QString&, const QString&) { return QString("  Reversal "); })
      .text("Insert new error type", [](const QString&, const QString&) { return std::nullopt; });
  w.menu_add_error->trigger();
  w.menu_add_error->trigger();
  EXPECT_EQ(w.combox_errors->itemText(w.combox_errors->count() - 1), "Reversal");
  EXPECT_EQ(w.combox_errors->count(), 4);
}

TEST(Mp3Length, ExactForTheBeepAndAbsentForOtherFiles) {
  const auto beep = glyphora::recording::ui::mp3_length_seconds(GLYPHORA_PACKAGE_DIR "/sounds/beep_sound.mp3");
  ASSERT_TRUE(beep);
  EXPECT_NEAR(*beep, 0.3, 0.06);
  EXPECT_FALSE(glyphora::recording::ui::mp3_length_seconds(GLYPHORA_PACKAGE_DIR "/recorder_ui.ui"));
  EXPECT_FALSE(glyphora::recording::ui::mp3_length_seconds("/no/such/file.mp3"));
}

// Recorded, interrupted by quitting mid-trial, continued in a new window, and
// read back whole by the coding side's reader.
TEST_F(RecorderTest, AnInterruptedSessionContinuesAndReadsBackWhole) {
  const std::string targets = write_targets(three_targets);
  {
    auto& w = make_window();
    start_session(targets);
    poll({packet(100, 100, FULL), packet(110, 120, FULL), packet(120, 130, 0)});
    w.btn_radio_ok->click();
    w.btn_next->click();
    poll({packet(200, 100, FULL), packet(210, 120, FULL)});
    ScriptedPrompter p;
    p.question_no("Wait!", true);
    w.btn_quit->click();
  }
  {
    auto& w = make_window();
    continue_session();
    ASSERT_TRUE(w.session().started());
    EXPECT_EQ(w.session().next_trial_id(), 3);
    // The trial cut short was never coded: it is no error, and still to do.
    EXPECT_EQ(w.lbl_completed->text(), "Completed targets: 1 OK, 0 Error");
    EXPECT_EQ(w.lbl_remaining->text(), "Remaining targets: 2");
    EXPECT_EQ(target_text(), "dog");  // opens on dog: its trial was cut short
    poll({packet(300, 100, FULL), packet(310, 120, FULL), packet(320, 140, FULL)});
    w.btn_radio_err->click();
    w.btn_next->click();
    ScriptedPrompter q;
    q.question_no("Wait!", true);
    w.btn_quit->click();
  }
  const auto session = glyphora::rawsession::load_session(results);
  const auto trials = session.trials();
  ASSERT_EQ(trials.size(), 3u);
  EXPECT_EQ(trials[0]->trial_id, 1);
  EXPECT_EQ(trials[0]->n_traj_points(), 4u);  // the lift gives two rows
  EXPECT_EQ(trials[1]->trial_id, 2);
  EXPECT_EQ(*trials[1]->rc, "noValue");
  EXPECT_EQ(trials[1]->n_traj_points(), 2u);
  EXPECT_EQ(trials[2]->trial_id, 3);
  EXPECT_EQ(trials[2]->stimulus, "dog");
  EXPECT_EQ(*trials[2]->rc, "Spelling");
  EXPECT_EQ(trials[2]->n_traj_points(), 3u);
  EXPECT_EQ(dir.read("results/remaining_targets.csv"), written("target_id,target,sound_file_name\n2,dog,\n3,sun,\n"));
}

// Qt's own player on this machine: the beep plays (into nothing when there is
// no audio device) without an error, and a file that is not a sound is
// refused.
TEST(QtSoundPlayer, PlaysTheBeepAndRefusesWhatItCannotOpen) {
  auto player = glyphora::recording::ui::make_sound_player();
  std::vector<std::string> errors;
  player->on_error = [&](const QString& e) { errors.push_back(e.toStdString()); };
  player->load(GLYPHORA_PACKAGE_DIR "/sounds/beep_sound.mp3");
  player->play();
  QTest::qWait(1000);
#ifdef _WIN32
  // Wine's DirectShow may lack what plays MP3 or a device to play it into.
  if (!errors.empty()) std::cout << "the beep did not play here: " << errors.front() << '\n';
#else
  EXPECT_TRUE(errors.empty()) << errors.front();
#endif
  EXPECT_THROW(player->load("sounds/beep_sound.mp3"), glyphora::recording::ui::SoundArgumentError);
  EXPECT_THROW(player->load("/no/such/sound.mp3"), glyphora::recording::ui::SoundPlayerError);
}

// A trial cut short by a crash never reached the index; the continued session
// gives its number again and must not append to its file.
TEST_F(RecorderTest, AContinuedSessionKeepsTheFileOfATrialCutShortApart) {
  make_window();
  dir.write("results/Original_targets_file_copy.csv", three_targets);
  dir.write("results/remaining_targets.csv", three_targets);
  dir.write("results/trials.csv",
            "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n");
  const std::string cut_short = "x,y,pressure,time\n5,6,100,0.01\n";
  dir.write("results/trajectory_trial_1_target_1.csv", cut_short);
  continue_session();
  poll({packet(100, 200, FULL)});
  EXPECT_EQ(samples("trajectory_trial_1_target_1.csv"), (std::vector<Sample>{{100, 200, 100}}));
  EXPECT_EQ(dir.read("results/trajectory_trial_1_target_1_interrupted.csv"), cut_short);
}
