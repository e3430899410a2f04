/*
 * Writes the failure to the diagnostics sink before opening the modal box, so the line is there
 * even if the box fails.
 */
#include "ui/guard.hpp"

#include "common/diagnostics.hpp"
#include "ui/prompts.hpp"

namespace glyphora::ui {

FailureReporter box_reporter(QWidget* parent, QString title) {
  return [parent, title = std::move(title)](const std::exception& e) {
    diag::err() << title.toStdString() << ": " << e.what() << '\n';
    prompter().critical(parent, title, QString::fromStdString(e.what()));
  };
}

}  // namespace glyphora::ui
