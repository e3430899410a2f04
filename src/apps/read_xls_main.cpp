// glyphora-read-xls FILE.xls: prints the first sheet's cells (see
// tables::xls_cells_text) to standard output. Run by the targets-file reader
// so that a spreadsheet that makes the library crash takes down only this
// program. Exit status: 0 read, 3 refused (the message on standard output),
// 2 usage.

#include <cstdio>
#include <exception>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "tables/table_reader.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: glyphora-read-xls FILE.xls\n", stderr);
    return 2;
  }
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // the cells as written, line ends included
#endif
  int status = 0;
  std::string out;
  try {
    out = glyphora::tables::xls_cells_text(argv[1]);
  } catch (const std::exception& e) {
    out = e.what();
    status = 3;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? status : 1;
}
