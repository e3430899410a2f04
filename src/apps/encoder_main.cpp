#include <QApplication>

#include "encoder/ui/expcoder.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  glyphora::encoder::ui::run();
  return 0;
}
