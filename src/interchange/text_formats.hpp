#pragma once
// Line-based files of other recorders: SVC (the format of several public
// handwriting datasets) and CSV with columns chosen by the user.

#include <map>
#include <string>
#include <string_view>

#include "interchange/imported.hpp"

namespace glyphora::interchange {

// SVC: the number of samples on the first line, then one sample a line,
// blank-separated: x, y, time stamp (ms), pen status (0 in the air), azimuth,
// altitude, pressure; `y_first` for datasets that write y before x. Times
// start at the first sample; samples in the air get pressure 0. Fails
// (InvalidValue) naming `path`, the line and the value.
ImportedTrial read_svc(std::string_view bytes, const std::string& path, bool y_first);

struct CsvColumns {
  // Our column (x, y, pressure, time) -> the file's column name.
  std::map<std::string, std::string> names = {{"x", "x"}, {"y", "y"}, {"pressure", "pressure"}, {"time", "time"}};
  double time_units_per_second = 1.0;
};

// Parses "--columns x=X,y=Y,pressure=P,time=T" (any subset; the others keep
// their names). Fails (InvalidValue) on anything else.
CsvColumns parse_csv_columns(const std::string& text, CsvColumns columns = {});

// A CSV file of samples in the named columns. Times start at the first
// sample. Fails (InvalidValue) naming `path`, the line and the value.
ImportedTrial read_column_csv(std::string_view bytes, const std::string& path, const CsvColumns& columns);

}  // namespace glyphora::interchange
