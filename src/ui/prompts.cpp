/*
 * Puts the GUI's questions to the user as modal Qt widgets, reached through prompter(), which
 * hands out either the installed object or a built-in Qt one. Every call blocks until the user has
 * answered, and a cancelled input comes back as an absent value. Coding windows block in the same
 * way: run_window starts a local event loop, and a filter on the window ends that loop once a
 * close has really hidden it.
 */
#include "ui/prompts.hpp"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace glyphora::ui {

namespace {

// Null selects the Qt prompter. An installed object must stay alive until it is replaced, because
// prompter() returns a reference to it.
Prompter* installed = nullptr;

// Ends an event loop when the watched window has closed. Being hidden is
// not closing: a minimised window, or one on another desktop, goes on (and
// keeps the coder's selection). The check waits until the close event has
// been handled, since a window may refuse to close.
class CloseWatcher : public QObject {
 public:
  CloseWatcher(QEventLoop& loop, QWidget& window) : loop_(loop), window_(window) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Close)
      QMetaObject::invokeMethod(
          this, [this] {
            if (!window_.isVisible()) loop_.quit();
          },
          Qt::QueuedConnection);
    // The event must go on to the window: returning true would swallow the close and leave the
    // window open.
    return false;
  }

 private:
  QEventLoop& loop_;
  QWidget& window_;
};

}  // namespace

Prompter& prompter() {
  static QtPrompter qt;
  return installed ? *installed : qt;
}

void set_prompter(Prompter* p) { installed = p; }

void ensure_application() {
  if (QApplication::instance()) return;
  // QApplication keeps references to argc and argv for its whole life, so they are static and not
  // locals.
  static int argc = 1;
  static char name[] = "GlyphoraEncoder";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives for the rest of the process
}

void QtPrompter::information(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::information(parent, title, text);
}

void QtPrompter::critical(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::critical(parent, title, text);
}

void QtPrompter::warning(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::warning(parent, title, text);
}

void QtPrompter::message(QWidget* parent, const QString& title, const QString& text, bool about) {
  if (about) {
    QMessageBox::about(parent, title, text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
  box.setTextInteractionFlags(Qt::TextBrowserInteraction);  // links open in the browser
  box.exec();
}

bool QtPrompter::question(QWidget* parent, const QString& title, const QString& text) {
  return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
         QMessageBox::Yes;
}

bool QtPrompter::question_default_no(QWidget* parent, const QString& title, const QString& text) {
  return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

bool QtPrompter::confirm(QWidget* parent, const QString& title, const QString& text, const QString& accept) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
  QPushButton* yes = box.addButton(accept, QMessageBox::AcceptRole);
  box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Cancel);
  box.exec();
  // Escape and the box's close button count as Cancel, so only a press of the accept button gives
  // true.
  return box.clickedButton() == yes;
}

std::optional<QString> QtPrompter::get_text(QWidget* parent, const QString& title, const QString& label,
                                            const QString& text) {
  bool ok = false;
  const QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
  // Confirming an empty line is an answer: it returns an empty string, not an absent value.
  if (!ok) return std::nullopt;
  return answer;
}

std::optional<QString> QtPrompter::existing_directory(const QString& title, const QString& start_dir,
                                                      QWidget* parent) {
  const QString dir = QFileDialog::getExistingDirectory(parent, title, start_dir, QFileDialog::ShowDirsOnly);
  if (dir.isEmpty()) return std::nullopt;
  return dir;
}

std::optional<QString> QtPrompter::open_file(QWidget* parent, const QString& caption, const QString& start_dir,
                                             const QString& filter) {
  const QString file = QFileDialog::getOpenFileName(parent, caption, start_dir, filter);
  if (file.isEmpty()) return std::nullopt;
  return file;
}

int QtPrompter::exec_dialog(QDialog& dialog) { return dialog.exec(); }

void QtPrompter::run_window(QWidget& window) {
  QEventLoop loop;
  // Declared after the loop and so destroyed before it: a check still queued is dropped with the
  // watcher and cannot reach a dead loop.
  CloseWatcher watcher(loop, window);
  window.installEventFilter(&watcher);
  window.show();
  // A window already hidden again at this point would send no further close event, and the loop
  // would never end.
  if (window.isVisible()) loop.exec();
  window.removeEventFilter(&watcher);
}

}  // namespace glyphora::ui
