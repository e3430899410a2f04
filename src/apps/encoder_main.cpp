// GlyphoraEncoder [RAW_FOLDER [CODED_FOLDER]]: folders named on the command
// line (or a session folder dropped on the program) are not asked for.

#include <QApplication>
#include <QCommandLineParser>

#include "coding/ui/app.hpp"
#include "common/version.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationVersion(QString::fromStdString(glyphora::version_text()));
  QCommandLineParser parser;
  parser.setApplicationDescription("Codes the handwriting of a raw session into a coded session folder.");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument("raw_folder", "The raw session folder; asked for when not given.", "[RAW_FOLDER");
  parser.addPositionalArgument("coded_folder", "The coded session folder; asked for when not given.",
                               "[CODED_FOLDER]]");
  parser.process(app);
  const QStringList folders = parser.positionalArguments();
  if (folders.size() > 2) parser.showHelp(2);
  glyphora::coding::run(folders);
  return 0;
}
