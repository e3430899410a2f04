#pragma once
// The one door through which the GUI asks the user anything: message boxes,
// yes/no questions, text input, folder choice, and the running of modal
// dialogs and of coding windows. The Qt implementation shows real widgets; a
// scripted implementation (tests) answers from a script and fails on any
// prompt it does not expect, so whole flows run headless.

#include <QString>
#include <QStringList>
#include <optional>

class QDialog;
class QWidget;

namespace glyphora::ui {

class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
  virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
  virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
  // A box without icon ("about" style when `about` is set); rich text is
  // shown as such, with links opened in the browser.
  virtual void message(QWidget* parent, const QString& title, const QString& text, bool about = false) = 0;
  // A question with the buttons Yes and No; true for Yes.
  virtual bool question(QWidget* parent, const QString& title, const QString& text) = 0;
  // The same with No as the default button.
  virtual bool question_default_no(QWidget* parent, const QString& title, const QString& text) = 0;
  // A warning with two buttons, `accept` and Cancel (the default); true for
  // `accept`.
  virtual bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& accept) = 0;
  // A one-line text input; absent when cancelled.
  virtual std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                          const QString& text) = 0;
  // An existing folder; absent when cancelled (an empty answer counts as cancelled).
  virtual std::optional<QString> existing_directory(const QString& title, const QString& start_dir,
                                                    QWidget* parent = nullptr) = 0;
  // An existing file to open; absent when cancelled.
  virtual std::optional<QString> open_file(QWidget* parent, const QString& caption, const QString& start_dir,
                                           const QString& filter) = 0;
  // Runs a dialog modally; returns its QDialog::DialogCode.
  virtual int exec_dialog(QDialog& dialog) = 0;
  // Shows a window and runs the event loop until the window closes.
  virtual void run_window(QWidget& window) = 0;
};

// The prompter in use: the Qt one unless another was installed.
Prompter& prompter();
// Installs a prompter (not owned); nullptr restores the Qt one.
void set_prompter(Prompter* p);

class QtPrompter : public Prompter {
 public:
  void information(QWidget* parent, const QString& title, const QString& text) override;
  void critical(QWidget* parent, const QString& title, const QString& text) override;
  void warning(QWidget* parent, const QString& title, const QString& text) override;
  void message(QWidget* parent, const QString& title, const QString& text, bool about = false) override;
  bool question(QWidget* parent, const QString& title, const QString& text) override;
  bool question_default_no(QWidget* parent, const QString& title, const QString& text) override;
  bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& accept) override;
  std::optional<QString> get_text(QWidget* parent, const QString& title, const QString& label,
                                  const QString& text) override;
  std::optional<QString> existing_directory(const QString& title, const QString& start_dir,
                                            QWidget* parent = nullptr) override;
  std::optional<QString> open_file(QWidget* parent, const QString& caption, const QString& start_dir,
                                   const QString& filter) override;
  int exec_dialog(QDialog& dialog) override;
  void run_window(QWidget& window) override;
};

// Makes sure a QApplication exists (some operations may be called first).
void ensure_application();

}  // namespace glyphora::ui
