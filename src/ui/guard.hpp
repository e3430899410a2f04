#pragma once
// The one guard at every boundary where Qt calls our code (slots, event
// handlers, timer ticks): an exception escaping into Qt is undefined
// behaviour, so each boundary runs its body through `guarded`, which catches
// glyphora::Error and every other std::exception and hands it to the
// application's reporter (a box and a diagnostics line), and the application
// goes on.

#include <QString>
#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

class QWidget;

namespace glyphora::ui {

// How an application shows a failure that reached a boundary.
using FailureReporter = std::function<void(const std::exception&)>;

// The usual reporter: "{title}: {message}" on the diagnostics error sink and
// a critical box with the title and the message.
FailureReporter box_reporter(QWidget* parent, QString title);

// Runs `action`; nothing it throws goes further than `report`.
template <class F>
void guarded(const FailureReporter& report, F&& action) noexcept {
  try {
    std::forward<F>(action)();
  } catch (const std::exception& e) {
    try {
      report(e);
    } catch (...) {
      // Reporting itself failed (no memory, no screen): nothing is left to tell.
    }
  } catch (...) {
    try {
      report(std::runtime_error("an unknown failure"));
    } catch (...) {
    }
  }
}

// A slot for `connect` that runs `action` guarded; `action` takes the
// signal's arguments (or none).
template <class... Args, class F>
auto guard(FailureReporter report, F action) {
  return [report = std::move(report), action = std::move(action)](Args... args) noexcept {
    guarded(report, [&] { action(args...); });
  };
}

}  // namespace glyphora::ui
