// The recording application's start: the Qt application, the window, the
// tablet check; and the module's small helpers.

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStyleFactory>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/diagnostics.hpp"
#include "common/strfmt.hpp"
#include "common/utils.hpp"
#include "recording/ui/recorder.hpp"
#include "common/platform.hpp"
#include "tablet/wintab.hpp"
#include "ui/prompts.hpp"

namespace glyphora::recording::ui {

namespace {

// The application object lives as long as the module.
std::unique_ptr<QApplication> application;

// Returns the first line only. A file that is missing or cannot be opened gives an empty string,
// so a device without a name file does not stop the search.
std::string read_small_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

}  // namespace

void show_warning(const QString& title, const QString& msg) { glyphora::ui::prompter().warning(nullptr, title, msg); }

void show_critical(const QString& title, const QString& msg) { glyphora::ui::prompter().critical(nullptr, title, msg); }

// The answer only informs: a missing tablet brings up a message, and run() goes on whatever is
// returned.
bool check_if_tablet_connected_windows() {
  if (const auto name = tablet::wintab::getTabletInfo()) {
    diag::out() << format("WintabW: Tablet Found: {}", *name) << '\n';
    return true;
  }
  diag::out() << "WintabW: No tablet is connected" << '\n';
  show_critical("No Tablet Detected",
                "Could not verify a connection to a Wintab32 tablet.\nPlease make sure a tablet is connected.\n You may "
                "proceed, but unexpected errors may occur");
  return false;
}

bool check_if_tablet_connected_usb(const std::string& usb_devices_root) {
  // Every USB device the kernel lists has its maker's and its product's name
  // beside it; no command is run.
  std::error_code ec;
  // With `ec` passed, a root that cannot be opened gives an empty range instead of an exception,
  // and the search ends in the "not detected" message.
  for (const auto& entry : std::filesystem::directory_iterator(usb_devices_root, ec)) {
    std::string names = read_small_file(entry.path() / "manufacturer") + " " + read_small_file(entry.path() / "product");
    // Upper case on both sides makes the match ignore case. The cast to unsigned char is needed
    // because toupper is undefined for negative char values, which non-ASCII names can hold.
    for (char& c : names) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (names.find("WACOM") != std::string::npos) return true;
  }
  show_critical("No Tablet Detected",
                "Could not verify a connection to a Wacom tablet.\nPlease make sure a tablet is connected.\nYou may "
                "proceed, but unexpected errors may occur");
  return false;
}

bool check_if_tablet_connected() {
#if defined(_WIN32)
  return check_if_tablet_connected_windows();
#elif defined(__unix__) || defined(__APPLE__)
  return check_if_tablet_connected_usb();
#else
  show_critical("Unsupported system", "Glyphora can only run on Windows or Mac");
  return false;
#endif
}

QString user_documents_folder() {
  // Windows: the shell's own answer, as the system's dialogs use it.
  if (const auto shell = platform::documents_folder(); shell && QDir(QString::fromStdString(*shell)).exists())
    return QString::fromStdString(*shell);
  // The standard location may be a path that does not exist yet, hence the check; the home folder
  // is the last resort.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QDir(documents).exists()) return documents;
  return QDir::homePath();
}

int run(int argc, char** argv) {
  // QApplication keeps a reference to argc for its whole life. `application` outlives this call's
  // parameters, so the count it refers to must be static.
  static int app_argc = argc;
  application = std::make_unique<QApplication>(app_argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  int result = 0;
  {
    // The inner block destroys the window before application.reset(), since no widget may outlive
    // the QApplication.
    MainWindow window;
    window.show();
    check_if_tablet_connected();
    result = QApplication::exec();
  }
  application.reset();
  return result;
}

}  // namespace glyphora::recording::ui
