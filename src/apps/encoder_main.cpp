/*
 * Keeps the Qt application alive while the encoder runs, then exits 0.
 */
#include <QApplication>

#include "encoder/ui/expcoder.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  glyphora::encoder::run();
  return 0;
}
