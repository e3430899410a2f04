// Codes the example session through the real application objects: folder
// dialogs, resume decision, settings, coding windows driven by keys and
// clicks, with a quit in the middle and a resumed second run.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "codedsession/folder.hpp"
#include "codedsession/reader.hpp"
#include "coding/letters_model.hpp"
#include "coding/ui/app.hpp"
#include "common/diagnostics.hpp"
#include "corpus.hpp"
#include "support/scripted_prompter.hpp"
#include "support/temp_dir.hpp"
#include "ui_fixtures.hpp"

using namespace glyphora::testing;
using Window = TrialEncodingWindow;

namespace {

const QString raw_dir = GLYPHORA_SOURCE_DIR "/examples/raw_session";

void open_folders(ScriptedPrompter& p, const std::string& coded) {
  p.folder_notice().directory({}, raw_dir);
  p.folder_notice().directory({}, QString::fromStdString(coded));
}

void settings_ok(ScriptedPrompter& p) {
  p.dialog<SettingsDialog>([](SettingsDialog& d) {
    d.findChild<QPushButton*>("ok")->click();
    return d.result();
  });
}

void click_char(Window& w, std::size_t i) { w.on_graph_clicked(at(w, ink_sample(w.characters(), i))); }

// The response dialog: take what it offers, or type the given text.
std::function<std::optional<QString>(const QString&, const QString&)> respond(const char* typed = nullptr) {
  return [typed](const QString&, const QString& offered) { return typed ? QString(typed) : offered; };
}

}  // namespace

TEST(EndToEnd, CodeQuitResumeAndFinishTheExampleSession) {
  reset_app_config();
  TempDir dir;
  const std::string coded = dir.file("coded");
  std::filesystem::create_directories(coded);
  glyphora::diag::Capture console;
  {
    ScriptedPrompter p;
    open_folders(p, coded);
    settings_ok(p);
    // Trial 1 (cat): split after the first character, accept both parts.
    p.window<Window>([](Window& w) {
       key(w, "t");
       click_char(w, 0);
       key(w, "\r", Qt::Key_Return);
     })
        .window<Window>([](Window& w) { key(w, "a"); })
        .text("Enter response", respond("c"))
        .window<Window>([](Window& w) { key(w, "a"); })
        .text("Enter response", respond("at"));
    // Trial 2 (house): merge the first two characters, accept with an error code.
    p.window<Window>([](Window& w) {
       key(w, "m");
       click_char(w, 0);
       key(w, "\r", Qt::Key_Return);
     }).window<Window>([](Window& w) {
      EXPECT_EQ(w.characters().characters.size(), 4u);
      w.error_combo()->setCurrentText("BadHandwriting");
      key(w, "o");
    });
    // Trial 3 (pen): delete the last character's stroke, accept with two letters.
    p.window<Window>([](Window& w) {
       key(w, "d");
       click_char(w, 2);
       key(w, "\r", Qt::Key_Return);
     })
        .window<Window>([](Window& w) { key(w, "a"); })
        .text("Enter response", respond("pe"));
    // Trial 4 skipped; at trial 6 "prev" goes back to 4; from 4 jump to 6.
    p.window<Window>([](Window& w) { key(w, "k"); })
        .window<Window>([](Window& w) { key(w, "p"); })
        .window<Window>([](Window& w) {
          EXPECT_NE(w.windowTitle().indexOf("Trial #4,"), -1);
          key(w, "g");
        })
        .dialog<ChooseTrialDialog>([](ChooseTrialDialog& d) {
          d.combo()->setCurrentIndex(4);  // trial 6
          d.validate_and_accept();
          return d.result();
        })
        .window<Window>([](Window& w) { key(w, "a"); })
        .text("Enter response", respond())
        .window<Window>([](Window& w) { key(w, "q"); })  // trial 7
        .question("Quit", true);
    glyphora::coding::ui::run();
  }
  EXPECT_EQ(glyphora::codedsession::load_coded_trials_nums(coded), (std::vector<long long>{1, 1, 2, 3, 6}));

  {
    ScriptedPrompter p;
    open_folders(p, coded);
    p.dialog<QuestionDialog>([](QuestionDialog& d) {
      auto labels = d.findChildren<QLabel*>();
      EXPECT_EQ(labels[1]->text().toStdString(),
                "The encoded-data folder already contains coding for trials #1-6, although some trials were skipped.");
      d.findChild<QPushButton*>("answer_2")->click();
      return d.result();
    });
    settings_ok(p);
    for (int i = 0; i < 7; ++i) p.window<Window>([](Window& w) { key(w, "a"); }).text("Enter response", respond());
    p.information("Finished encoding",
                  QString::fromStdString(
                      "Congratulations! You have finished encoding this session. The results are in\n" + coded));
    glyphora::coding::ui::run();
  }

  // The four kinds of file, row by row.
  const auto rows = glyphora::codedsession::detail::load_trials_index(coded);
  std::vector<std::string> index;
  for (const auto& r : rows)
    index.push_back(r.get("trial_id").to_string() + "/" + r.get("sub_trial_num").to_string() + " " +
                    r.get("rc").to_string() + " " + r.get("response").to_string());
  EXPECT_EQ(index, (std::vector<std::string>{"1/1 OK c", "1/2 OK at", "2/1 BadHandwriting ", "3/1 OK pe",
                                             "6/1 OK table", "4/1 OK river", "7/1 OK green", "8/1 OK lamp",
                                             "9/1 OK book", "10/1 OK stone", "11/1 OK window", "12/1 OK bird"}));
  const auto ds = glyphora::codedsession::load_experiment(coded);
  const auto trials = ds.trials();
  ASSERT_EQ(trials.size(), 12u);
  const std::string table = dir.read("coded/characters.csv");
  for (const auto& t : trials) {
    // Strokes table and trajectory file agree, every ink stroke has points.
    for (const auto& s : t->strokes)
      if (s->on_paper) {
        EXPECT_FALSE(s->trajectory.empty()) << t->trial_id;
      }
    // One characters row per character of the sub-trial.
    const std::string prefix = "\n" + std::to_string(t->trial_id) + "," + std::to_string(t->sub_trial_num) + ",";
    std::size_t n = 0;
    for (auto pos = table.find(prefix); pos != std::string::npos; pos = table.find(prefix, pos + 1)) ++n;
    EXPECT_EQ(n, t->characters.size()) << t->trial_id << "/" << t->sub_trial_num;
  }
  EXPECT_EQ(trials[0]->characters.size(), 1u);
  EXPECT_EQ(trials[1]->characters.size(), 2u);
  EXPECT_EQ(trials[2]->characters.size(), 4u);
  EXPECT_EQ(trials[3]->characters.size(), 2u);
  EXPECT_NE(table.find("\n1,2,1,cat,2,t,"), std::string::npos);
  EXPECT_NE(console.text().find("Processing trial #5, source: None"), std::string::npos);
}

// The coder chooses the letters proposal in the settings: one continuous
// stroke written for "nn" is shown as two characters, the coded folder keeps
// the choice, and the resumed session offers it again.
TEST(EndToEnd, TheLettersProposalChosenInTheSettingsIsKeptWithTheFolder) {
  reset_app_config();
  TempDir dir;
  std::string nn = "x,y,pressure,time\n";
  for (int i = 0; i <= 120; ++i)
    nn += std::to_string(i) + "," + std::to_string(static_cast<int>(40 * std::abs(std::sin(3.14159265 * i / 60)))) +
          ",200," + std::to_string(i / 100.0) + "\n";
  dir.write("raw/t1.csv", nn);
  dir.write("raw/t2.csv", nn);
  dir.write("raw/trials.csv",
            "trial_id,target_id,target,rc,time_in_session,date,time_in_day,traj_file_name,sound_file_length\n"
            "1,1,nn,OK,0,d,t,t1.csv,\n2,2,nn,OK,1,d,t,t2.csv,\n");
  const std::string coded = dir.file("coded");
  std::filesystem::create_directories(coded);
  auto open = [&](ScriptedPrompter& p) {
    p.folder_notice().directory({}, QString::fromStdString(dir.file("raw")));
    p.folder_notice().directory({}, QString::fromStdString(coded));
  };
  std::vector<std::size_t> shown;
  {
    ScriptedPrompter p;
    open(p);
    p.dialog<SettingsDialog>([](SettingsDialog& d) {
      d.proposal_combo()->setCurrentIndex(1);
      d.findChild<QComboBox*>("join")->setCurrentIndex(2);  // letters begin at the top of a join
      d.findChild<QPushButton*>("ok")->click();
      return d.result();
    });
    p.window<Window>([&](Window& w) {
       shown.push_back(w.characters().characters.size());
       key(w, "a");
     })
        .text("Enter response", respond())
        .window<Window>([](Window& w) { key(w, "q"); })
        .question("Quit", true);
    glyphora::coding::ui::run();
  }
  EXPECT_EQ(shown, (std::vector<std::size_t>{2}));
  EXPECT_EQ(dir.read("coded/coding.json"), "{\"proposal\": \"letters\", \"join\": \"top\"}\n");
  reset_app_config();
  {
    ScriptedPrompter p;
    open(p);
    p.dialog<QuestionDialog>([](QuestionDialog& d) {
      d.findChild<QPushButton*>("answer_2")->click();  // go on after the coded trials
      return d.result();
    });
    p.dialog<SettingsDialog>([](SettingsDialog& d) {
      EXPECT_EQ(d.proposal_combo()->currentIndex(), 1);
      EXPECT_EQ(d.findChild<QComboBox*>("join")->currentIndex(), 2);
      d.findChild<QPushButton*>("ok")->click();
      return d.result();
    });
    p.window<Window>([&](Window& w) {
       shown.push_back(w.characters().characters.size());
       key(w, "q");
     }).question("Quit", true);
    glyphora::coding::ui::run();
  }
  EXPECT_EQ(shown, (std::vector<std::size_t>{2, 2}));
}

#ifdef GLYPHORA_WITH_LEARNING
// With learning on, a model is learned in the background after every so
// many accepted words; it is kept with the folder, and the trials after it
// are proposed with it, as the status line says. The resumed session
// proposes with the folder's model; a new session learns from the
// coder's other folders too.
TEST(EndToEnd, ALettersModelIsLearnedInTheBackgroundWhileCoding) {
  reset_app_config();
  TempDir dir;
  glyphora::corpus::RawSessionOptions options;
  options.joined = true;
  options.n_trials = 5;
  glyphora::corpus::write_raw_session(dir.file("raw"), options);
  const std::string coded = dir.file("coded");
  std::filesystem::create_directories(coded);
  std::vector<std::string> status;
  const auto accept = [&](Window& w) {
    status.push_back(w.findChild<QLabel*>("status_line")->text().toStdString());
    key(w, "a");
  };
  const auto quit = [&](Window& w) {
    status.push_back(w.findChild<QLabel*>("status_line")->text().toStdString());
    key(w, "q");
  };
  // Waits (the window going on) until the folder names a model.
  const auto await_model = [&](const std::string& folder) {
    for (int i = 0; i < 600 && dir.read(folder + "/coding.json").find("model") == std::string::npos; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  };
  glyphora::diag::Capture quiet;
  {
    ScriptedPrompter p;
    p.folder_notice().directory({}, QString::fromStdString(dir.file("raw")));
    p.folder_notice().directory({}, QString::fromStdString(coded));
    p.dialog<SettingsDialog>([](SettingsDialog& d) {
      d.proposal_combo()->setCurrentIndex(1);
      d.findChild<QCheckBox*>("learn")->setChecked(true);
      d.findChild<QLineEdit*>("learn_every")->setText("2");
      d.findChild<QPushButton*>("ok")->click();
      return d.result();
    });
    p.window<Window>(accept).text("Enter response", respond());
    p.window<Window>(accept).text("Enter response", respond());
    // The window goes on while the model is learned; this trial waits for it.
    p.window<Window>([&](Window& w) {
       await_model("coded");
       accept(w);
     }).text("Enter response", respond());
    p.window<Window>(accept).text("Enter response", respond());
    p.window<Window>(quit).question("Quit", true);
    glyphora::coding::ui::run();
  }
  EXPECT_EQ(dir.read("coded/coding.json"), "{\"proposal\": \"letters\", \"model\": \"letters_model.json\"}\n");
  const auto model = glyphora::coding::read_letters_model(dir.file("coded/letters_model.json"));
  EXPECT_GE(model.words, 2u);
  ASSERT_EQ(status.size(), 5u);
  EXPECT_EQ(status[0].find("letters model"), std::string::npos) << status[0];
  EXPECT_NE(status[4].find("letters model learned from"), std::string::npos) << status[4];

  // Resumed without learning: the last trial is proposed with the folder's model.
  reset_app_config();
  status.clear();
  {
    ScriptedPrompter p;
    p.folder_notice().directory({}, QString::fromStdString(dir.file("raw")));
    p.folder_notice().directory({}, QString::fromStdString(coded));
    p.dialog<QuestionDialog>([](QuestionDialog& d) {
      d.findChild<QPushButton*>("answer_2")->click();  // go on after the coded trials
      return d.result();
    });
    p.dialog<SettingsDialog>([](SettingsDialog& d) {
      EXPECT_EQ(d.proposal_combo()->currentIndex(), 1);
      d.findChild<QPushButton*>("ok")->click();
      return d.result();
    });
    p.window<Window>(quit).question("Quit", true);
    glyphora::coding::ui::run();
  }
  ASSERT_EQ(status.size(), 1u);
  EXPECT_NE(status[0].find(std::to_string(model.words) + " words"), std::string::npos) << status[0];
  EXPECT_EQ(glyphora::coding::read_letters_model(dir.file("coded/letters_model.json")).words, model.words);

  // A new session learns from its own words and the folder the coder adds.
  reset_app_config();
  status.clear();
  const std::string second = dir.file("second");
  std::filesystem::create_directories(second);
  {
    ScriptedPrompter p;
    p.folder_notice().directory({}, QString::fromStdString(dir.file("raw")));
    p.folder_notice().directory({}, QString::fromStdString(second));
    p.dialog<SettingsDialog>([](SettingsDialog& d) {
      d.proposal_combo()->setCurrentIndex(1);
      d.findChild<QCheckBox*>("learn")->setChecked(true);
      d.findChild<QLineEdit*>("learn_every")->setText("1");
      d.findChild<QPushButton*>("learn_from_add")->click();
      d.findChild<QPushButton*>("ok")->click();
      return d.result();
    });
    p.directory("A coded folder to learn from", QString::fromStdString(coded));
    p.window<Window>(accept).text("Enter response", respond());
    p.window<Window>([&](Window& w) {
       await_model("second");
       accept(w);
     }).text("Enter response", respond());
    p.window<Window>(quit).question("Quit", true);
    glyphora::coding::ui::run();
  }
  // The first folder's four words and this one's first.
  const auto both = glyphora::coding::read_letters_model(dir.file("second/letters_model.json"));
  EXPECT_EQ(both.folders.size(), 2u);
  EXPECT_GE(both.words, 5u);
  ASSERT_EQ(status.size(), 3u);
  EXPECT_NE(status[2].find("letters model learned from 5 words of 2 folders"), std::string::npos) << status[2];
}
#endif

// Folders named on the command line are not asked for; the coded one is
// made when missing, Hebrew names and all. A raw folder that will not do is
// refused and the coder chooses another.
TEST(EndToEnd, FoldersGivenOnTheCommandLineAreUsedWithoutAsking) {
  reset_app_config();
  TempDir dir;
  const std::string coded = dir.file("\u05E9\u05D9\u05E2\u05D5\u05E8/coded");
  std::string title;
  {
    ScriptedPrompter p;
    settings_ok(p);
    p.window<Window>([&](Window& w) {
       title = w.windowTitle().toStdString();
       key(w, "a");
     })
        .text("Enter response", respond())
        .window<Window>([](Window& w) { key(w, "q"); })
        .question("Quit", true);
    glyphora::coding::ui::run({raw_dir, QString::fromStdString(coded)});
  }
  EXPECT_NE(title.find("/\u05E9\u05D9\u05E2\u05D5\u05E8/coded]"), std::string::npos) << title;
  EXPECT_EQ(glyphora::codedsession::load_coded_trials_nums(coded), (std::vector<long long>{1}));

  ScriptedPrompter p;
  p.critical("Invalid raw-data directory");
  p.folder_notice().directory({}, {});  // the coder cancels
  glyphora::coding::ui::run({QString::fromStdString(dir.file("nothing here"))});
}
