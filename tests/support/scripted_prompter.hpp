/*
 * Keeps a queue of expected prompts: builder calls append steps, and each overridden prompt takes
 * one off the front and answers with it. The object registers itself as the program's prompter for
 * its lifetime, so it has to exist before the code under test prompts, and outlive that code.
 * Several names are overloaded: the form that starts with a title writes the script, the form that
 * starts with a QWidget pointer answers a prompt. A prompt is logged before the queue is looked
 * at, so unexpected ones appear in the log too. Mismatches are non-fatal failures, after which the
 * caller gets a No, a cancel or a rejection and runs on.
 */
#pragma once
// A prompter that answers from a script, in order, and fails the test on any
// prompt it was not told to expect. Every answered prompt is logged.

#include <gtest/gtest.h>

#include <QDialog>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "ui/prompts.hpp"

namespace glyphora::testing {

class ScriptedPrompter : public glyphora::ui::Prompter {
 public:
  // The builders fill this by position in braces, so a member added or moved here means changing
  // each of them. Members that a kind does not use stay empty.
  struct Step {
    // Has to equal the word the matching override passes to next().
    std::string kind;
    QString title;  // empty: any title
    // Serves open_file, text and directory steps; an absent result means the user cancelled.
    std::function<std::optional<QString>(const QString& label, const QString& text)> answer_text;
    std::function<int(QDialog&)> dialog;
    std::function<void(QWidget&)> window;
    // The answer for question, question_no and confirm steps.
    bool yes = false;
    // Absent means the text is logged but not compared. Boxes and confirm look at it, the other
    // prompts do not.
    std::optional<QString> expected_text;
  };

  ScriptedPrompter() { glyphora::ui::set_prompter(this); }
  // Unregisters first, then turns each step still queued into a test failure, so a prompt that
  // never came is caught even if the test never asks done().
  ~ScriptedPrompter() override {
    glyphora::ui::set_prompter(nullptr);
    for (const auto& s : steps_) ADD_FAILURE() << "expected prompt never came: " << s.kind << " " << s.title.toStdString();
  }

  // --- the script ---
  // The box the coding application shows before each folder dialog, on
  // every system but Windows.
  ScriptedPrompter& folder_notice(std::optional<QString> text = std::nullopt) {
#ifdef _WIN32
    (void)text;
    // No step is queued here, so one script serves all systems.
    return *this;
#else
    return information("Select folder", std::move(text));
#endif
  }
  ScriptedPrompter& information(QString title, std::optional<QString> text = std::nullopt) {
    return add({"information", std::move(title), {}, {}, {}, false, std::move(text)});
  }
  ScriptedPrompter& critical(QString title, std::optional<QString> text = std::nullopt) {
    return add({"critical", std::move(title), {}, {}, {}, false, std::move(text)});
  }
  ScriptedPrompter& warning(QString title, std::optional<QString> text = std::nullopt) {
    return add({"warning", std::move(title), {}, {}, {}, false, std::move(text)});
  }
  // A box without icon; `about` boxes are logged as "about".
  ScriptedPrompter& message(QString title, std::optional<QString> text = std::nullopt) {
    return add({"message", std::move(title), {}, {}, {}, false, std::move(text)});
  }
  ScriptedPrompter& about(QString title, std::optional<QString> text = std::nullopt) {
    return add({"about", std::move(title), {}, {}, {}, false, std::move(text)});
  }
  ScriptedPrompter& question(QString title, bool yes) { return add({"question", std::move(title), {}, {}, {}, yes, {}}); }
  // A question whose default button is No.
  ScriptedPrompter& question_no(QString title, bool yes) {
    return add({"question_no", std::move(title), {}, {}, {}, yes, {}});
  }
  // A warning with a choice: `accept` true clicks its accept button.
  ScriptedPrompter& confirm(QString title, bool accept, std::optional<QString> text = std::nullopt) {
    return add({"confirm", std::move(title), {}, {}, {}, accept, std::move(text)});
  }
  // An absent answer stands for a cancelled file dialog. The answer is captured by value, so the
  // caller's variable may go away before the prompt comes.
  ScriptedPrompter& open_file(QString title, std::optional<QString> answer) {
    return add({"open_file", std::move(title), [answer](const QString&, const QString&) { return answer; }, {}, {},
                false, {}});
  }
  // The function sees the label and the default text and gives the answer
  // (absent: cancel).
  ScriptedPrompter& text(QString title, std::function<std::optional<QString>(const QString&, const QString&)> f) {
    return add({"text", std::move(title), std::move(f), {}, {}, false, {}});
  }
  // The start folder is stored through seen_start when the prompt comes, not when the step is
  // added, so the variable must live until then.
  ScriptedPrompter& directory(QString title, std::optional<QString> answer, QString* seen_start = nullptr) {
    return add({"directory", std::move(title),
                [answer, seen_start](const QString&, const QString& start) {
                  if (seen_start) *seen_start = start;
                  return answer;
                },
                {}, {}, false, {}});
  }
  // The function drives the dialog and returns its QDialog::DialogCode.
  template <class D>
  ScriptedPrompter& dialog(std::function<int(D&)> f) {
    // The title stays empty because the dialog's type is what identifies it. A dialog of another
    // type uses up the step, fails the test and is rejected without calling f.
    return add({"dialog", {}, {}, [f](QDialog& d) {
                  auto* typed = dynamic_cast<D*>(&d);
                  if (!typed) {
                    ADD_FAILURE() << "unexpected dialog " << d.windowTitle().toStdString();
                    return int(QDialog::Rejected);
                  }
                  return f(*typed);
                }, {}, false, {}});
  }
  template <class W>
  ScriptedPrompter& window(std::function<void(W&)> f) {
    // A window of another type fails the test but is left open, so run_window goes on to the next
    // step, or hides the window when none is left.
    return add({"window", {}, {}, {}, [f](QWidget& w) {
                  auto* typed = dynamic_cast<W*>(&w);
                  if (!typed) {
                    ADD_FAILURE() << "unexpected window " << w.windowTitle().toStdString();
                    return;
                  }
                  f(*typed);
                }, false, {}});
  }

  // Says that the script is used up, not that it matched: a mismatched prompt removes its step as
  // well.
  bool done() const { return steps_.empty(); }
  std::vector<std::string> log;

  // --- the prompter ---
  void information(QWidget*, const QString& title, const QString& text) override {
    check_box("information", title, text);
  }
  void critical(QWidget*, const QString& title, const QString& text) override { check_box("critical", title, text); }
  void warning(QWidget*, const QString& title, const QString& text) override { check_box("warning", title, text); }
  void message(QWidget*, const QString& title, const QString& text, bool about) override {
    check_box(about ? "about" : "message", title, text);
  }
  bool question(QWidget*, const QString& title, const QString& text) override {
    log.push_back("question: " + title.toStdString() + ": " + text.toStdString());
    auto s = next("question", title);
    // With no matching step the answer is No.
    return s && s->yes;
  }
  bool question_default_no(QWidget*, const QString& title, const QString& text) override {
    log.push_back("question_no: " + title.toStdString() + ": " + text.toStdString());
    auto s = next("question_no", title);
    return s && s->yes;
  }
  bool confirm(QWidget*, const QString& title, const QString& text, const QString& accept) override {
    log.push_back("confirm: " + title.toStdString() + ": " + text.toStdString() + " [" + accept.toStdString() + "]");
    auto s = next("confirm", title);
    if (s && s->expected_text) {
      EXPECT_EQ(text.toStdString(), s->expected_text->toStdString());
    }
    return s && s->yes;
  }
  std::optional<QString> open_file(QWidget*, const QString& caption, const QString& start,
                                   const QString& filter) override {
    log.push_back("open_file: " + caption.toStdString() + " [" + start.toStdString() + "] " + filter.toStdString());
    auto s = next("open_file", caption);
    // The caption takes the place of the label, as a file dialog has none. The function is set
    // whenever next() returns a step, because the kind has matched.
    return s ? s->answer_text(caption, start) : std::nullopt;
  }
  std::optional<QString> get_text(QWidget*, const QString& title, const QString& label, const QString& text) override {
    log.push_back("text: " + title.toStdString() + ": " + label.toStdString() + " [" + text.toStdString() + "]");
    auto s = next("text", title);
    return s ? s->answer_text(label, text) : std::nullopt;
  }
  std::optional<QString> existing_directory(const QString& title, const QString& start, QWidget*) override {
    log.push_back("directory: " + title.toStdString());
    auto s = next("directory", title);
    return s ? s->answer_text(title, start) : std::nullopt;
  }
  int exec_dialog(QDialog& d) override {
    log.push_back("dialog: " + d.windowTitle().toStdString());
    auto s = next("dialog", {});
    return s ? s->dialog(d) : int(QDialog::Rejected);
  }
  // The window stays open from step to step: each "window" step of the
  // script is one turn of the coder's, on what the window shows then, until
  // the window closes.
  void run_window(QWidget& w) override {
    w.show();
    // Visibility is tested again after every step. With two steps of which the second closes the
    // window, the log gets two lines and the loop ends without asking for a third. No event loop
    // runs here, so a step that needs events handled has to do that itself.
    while (w.isVisible()) {
      log.push_back("window: " + w.windowTitle().toStdString());
      auto s = next("window", {});
      if (!s) {
        w.hide();  // an unexpected turn ends the run
        break;
      }
      s->window(w);
    }
  }

 private:
  ScriptedPrompter& add(Step s) {
    steps_.push_back(std::move(s));
    return *this;
  }
  // Gives the front step if its kind and title fit, or nothing after reporting a failure.
  std::optional<Step> next(const std::string& kind, const QString& title) {
    if (steps_.empty()) {
      ADD_FAILURE() << "unexpected " << kind << " prompt: " << title.toStdString();
      return std::nullopt;
    }
    Step s = steps_.front();
    // Removed before the check, so a wrong prompt costs one step. With question and text queued,
    // an information box uses up the question, and a text prompt after it can still match.
    steps_.pop_front();
    // A message step takes an about box too: the recorder shows its
    // information as one on Windows.
    const bool same_kind = s.kind == kind || (s.kind == "message" && kind == "about");
    // An empty title in the step matches any title, which is how dialog and window steps pass:
    // next() gets an empty title for them.
    if (!same_kind || (!s.title.isEmpty() && s.title != title)) {
      ADD_FAILURE() << "expected " << s.kind << " " << s.title.toStdString() << ", got " << kind << " "
                    << title.toStdString();
      return std::nullopt;
    }
    return s;
  }
  void check_box(const std::string& kind, const QString& title, const QString& text) {
    log.push_back(kind + ": " + title.toStdString() + ": " + text.toStdString());
    auto s = next(kind, title);
    // Only a matched step has its text compared; after a mismatch a second failure would add
    // nothing.
    if (s && s->expected_text) {
      EXPECT_EQ(text.toStdString(), s->expected_text->toStdString());
    }
  }

  std::deque<Step> steps_;
};

}  // namespace glyphora::testing
