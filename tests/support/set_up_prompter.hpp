#pragma once
// A prompter that sets up a recording session without a person: the given
// targets file and results folder, OK in the configuration, Yes to quitting,
// No to every error question and Cancel to every warning with a choice. Boxes are passed over; with `report` set,
// errors and questions are written to standard error.

#include <QDialog>
#include <QPushButton>
#include <iostream>

#include "ui/prompts.hpp"

namespace glyphora::testing {

class SetUpPrompter : public glyphora::ui::Prompter {
 public:
  SetUpPrompter(QString targets, QString results, bool report = false)
      : targets_(std::move(targets)), results_(std::move(results)), report_(report) {}
  void information(QWidget*, const QString&, const QString&) override {}
  void critical(QWidget*, const QString& title, const QString& text) override { report(title, text); }
  void warning(QWidget*, const QString&, const QString&) override {}
  void message(QWidget*, const QString&, const QString&, bool) override {}
  bool question(QWidget*, const QString& title, const QString& text) override {
    report(title, text);
    return false;
  }
  bool question_default_no(QWidget*, const QString&, const QString&) override { return true; }  // quit: yes
  bool confirm(QWidget*, const QString& title, const QString& text, const QString&) override {
    report(title, text);
    return false;
  }
  std::optional<QString> get_text(QWidget*, const QString&, const QString&, const QString&) override {
    return std::nullopt;
  }
  std::optional<QString> existing_directory(const QString&, const QString&, QWidget*) override { return results_; }
  std::optional<QString> open_file(QWidget*, const QString&, const QString&, const QString&) override {
    return targets_;
  }
  int exec_dialog(QDialog& dialog) override {
    dialog.findChild<QPushButton*>("btn_cfg_ok")->click();
    return dialog.result();
  }
  void run_window(QWidget&) override {}

 private:
  void report(const QString& title, const QString& text) const {
    if (report_) std::cerr << title.toStdString() << ": " << text.toStdString() << '\n';
  }
  QString targets_, results_;
  bool report_;
};

}  // namespace glyphora::testing
