// Reading InkML documents with expat into trials.

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>

#include "common/error.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "interchange/inkml.hpp"

namespace glyphora::interchange {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The number that starts at `pos`: sign, digits with one point, exponent.
// Ends where the next character cannot continue it (a blank, a comma, a
// prefix, or the sign of the next value).
std::optional<double> scan_number(std::string_view text, std::size_t& pos) {
  const std::size_t start = pos;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  std::size_t digits = 0;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos, ++digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos, ++digits;
  }
  if (digits == 0) {
    pos = start;
    return std::nullopt;
  }
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    std::size_t e = pos + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    if (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e]))) {
      while (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e]))) ++e;
      pos = e;
    }
  }
  std::string_view token = text.substr(start, pos - start);
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  return numformat::parse_decimal(token);
}

}  // namespace

std::vector<std::vector<std::optional<double>>> parse_trace(std::string_view text, std::size_t channels,
                                                            std::size_t optional_channels, const std::string& where) {
  // Per channel: the difference order in force and the two previous values.
  struct State {
    char order = '!';
    std::optional<double> prev, prev2;
  };
  std::vector<State> state(channels + optional_channels);
  std::vector<std::vector<std::optional<double>>> points;
  std::vector<std::optional<double>> point;
  std::size_t pos = 0;
  auto fail = [&](const std::string& why) -> void {
    throw InvalidValue(format("{}, point {}: {}", where, points.size() + 1, why));
  };
  auto finish_point = [&] {
    if (point.size() < channels || point.size() > channels + optional_channels)
      fail(format("{} values for {} channels", point.size(), channels));
    point.resize(channels);
    points.push_back(std::move(point));
    point.clear();
  };
  bool empty_trace = true;
  for (;;) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    if (pos == text.size()) break;
    if (text[pos] == ',') {
      finish_point();
      ++pos;
      continue;
    }
    empty_trace = false;
    const std::size_t channel = point.size();
    State extra;  // a value beyond the channels: read, then refused with the point
    State& s = channel < state.size() ? state[channel] : extra;
    if (text[pos] == '!' || text[pos] == '\'' || text[pos] == '"') {
      s.order = text[pos++];
      while (pos < text.size() && is_blank(text[pos])) ++pos;
    }
    std::optional<double> value;
    if (pos < text.size() && text[pos] == '?') {
      ++pos;
      s.prev2.reset();
      s.prev.reset();
      point.push_back(std::nullopt);
      continue;
    }
    if (pos < text.size() && text[pos] == '*') {
      ++pos;
      if (!s.prev) fail(format("\"*\" repeats channel {}'s previous value, which is unknown", channel + 1));
      value = s.prev;
    } else if (pos < text.size() && (text[pos] == 'T' || text[pos] == 'F')) {
      value = text[pos++] == 'T' ? 1.0 : 0.0;
    } else {
      const std::size_t start = pos;
      const auto number = scan_number(text, pos);
      if (!number) {
        std::size_t end = start;
        while (end < text.size() && !is_blank(text[end]) && text[end] != ',') ++end;
        fail(format("\"{}\" is not a number", text::shown(text.substr(start, std::min<std::size_t>(end - start, 40)))));
      }
      switch (s.order) {
        case '!':
          value = number;
          break;
        case '\'':
          if (!s.prev) fail(format("a difference for channel {} follows no known value", channel + 1));
          value = *s.prev + *number;
          break;
        default:
          if (!s.prev || !s.prev2)
            fail(format("a second difference for channel {} follows fewer than two known values", channel + 1));
          value = *s.prev + (*s.prev - *s.prev2) + *number;
          break;
      }
    }
    s.prev2 = s.prev;
    s.prev = value;
    point.push_back(value);
  }
  if (!empty_trace || !point.empty()) finish_point();
  return points;
}

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

std::string local_name(const char* name) {
  const char* sep = std::strrchr(name, '|');
  return sep ? sep + 1 : name;
}

std::string attribute(const Attributes& a, const std::string& name) {
  for (const auto& [k, v] : a)
    if (k == name) return v;
  return {};
}

struct Channel {
  std::string name, units;
  bool relative = false;  // respectTo a timestamp: values are the trial's own times
  bool optional = false;  // an intermittent channel
};

struct Trace {
  std::size_t order = 0;  // position in the document
  std::size_t line = 0;
  bool pen_up = false;
  std::string text;
};

struct Group {
  std::map<std::string, std::string> annotations;  // type -> text
  std::vector<Trace> traces;
};

// What the handlers collect while expat reads the document.
struct Document {
  XML_Parser parser = nullptr;
  std::string path;
  std::vector<std::string> stack;  // element names
  std::vector<Channel> channels;
  std::size_t format_line = 0;
  bool in_format = false, in_intermittent = false, have_format = false;
  std::vector<Channel> format_being_read;
  std::map<std::string, std::string> timestamps;  // xml:id -> timeString
  Group whole;                                    // traces and annotations outside trial groups
  std::vector<Group> trial_groups;                // top-level trace groups
  int group_depth = 0;                            // inside a top-level trace group: 1 or more
  Trace* trace = nullptr;
  Trace open_trace;
  std::size_t traces_seen = 0;
  std::string* annotation = nullptr;
  std::string annotation_text, annotation_type;
  bool annotation_of_group = false;
  std::string error;

  std::size_t line() const { return static_cast<std::size_t>(XML_GetCurrentLineNumber(parser)); }
  Group& current_group() { return group_depth > 0 ? trial_groups.back() : whole; }
  std::string parent() const { return stack.size() >= 2 ? stack[stack.size() - 2] : std::string(); }

  void start(const std::string& name, const Attributes& a) {
    stack.push_back(name);
    if (name == "traceFormat") {
      in_format = true;
      format_being_read.clear();
      format_line = line();
    } else if (name == "intermittentChannels") {
      in_intermittent = true;
    } else if (name == "channel" && in_format) {
      Channel c{attribute(a, "name"), attribute(a, "units"), !attribute(a, "respectTo").empty(), in_intermittent};
      format_being_read.push_back(std::move(c));
    } else if (name == "timestamp") {
      timestamps[attribute(a, "id")] = attribute(a, "timeString");
    } else if (name == "traceGroup") {
      if (group_depth > 0 || parent() == "ink") {
        if (group_depth == 0) trial_groups.emplace_back();
        ++group_depth;
      }
    } else if (name == "trace") {
      open_trace = Trace{traces_seen++, line(), attribute(a, "type") == "penUp", {}};
      trace = &open_trace;
    } else if (name == "annotation") {
      annotation_type = attribute(a, "type");
      annotation_text.clear();
      // Only an annotation of the document or of a top-level group describes a trial.
      annotation_of_group = parent() == "ink" || (parent() == "traceGroup" && group_depth == 1);
      annotation = &annotation_text;
    }
  }

  void end(const std::string& name) {
    if (name == "traceFormat") {
      in_format = false;
      // One format for the whole document: a second one must say the same.
      std::vector<std::string> names, known;
      for (const auto& c : format_being_read) names.push_back(c.name);
      for (const auto& c : channels) known.push_back(c.name);
      if (have_format && names != known)
        error = format("{}: line {}: a second trace format with other channels; only documents with one are read",
                       path, format_line);
      if (!have_format) channels = format_being_read;
      have_format = true;
    } else if (name == "intermittentChannels") {
      in_intermittent = false;
    } else if (name == "traceGroup") {
      if (group_depth > 0) --group_depth;
    } else if (name == "trace" && trace) {
      current_group().traces.push_back(std::move(open_trace));
      trace = nullptr;
    } else if (name == "annotation" && annotation) {
      if (annotation_of_group && !annotation_type.empty())
        current_group().annotations[annotation_type] = std::string(text::trim(annotation_text));
      annotation = nullptr;
    }
    stack.pop_back();
  }

  void chars(const char* s, int len) {
    if (trace) trace->text.append(s, static_cast<std::size_t>(len));
    else if (annotation) annotation->append(s, static_cast<std::size_t>(len));
  }
};

// Lengths in millimetres per unit, for positions given in lengths.
std::optional<double> millimetres_per(const std::string& units) {
  static const std::map<std::string, double> table = {{"mm", 1.0},          {"cm", 10.0},          {"m", 1000.0},
                                                      {"in", 25.4},         {"pt", 25.4 / 72.0}, {"pc", 25.4 / 6.0}};
  const auto it = table.find(units);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Units of a time channel in a second; absent for an unknown unit.
std::optional<double> per_second(const std::string& units) {
  if (units.empty() || units == "s") return 1.0;
  if (units == "ms") return 1e3;
  if (units == "us" || units == "\u00b5s") return 1e6;
  return std::nullopt;
}

std::optional<std::size_t> index_of(const std::vector<Channel>& channels, const std::string& name) {
  for (std::size_t i = 0; i < channels.size(); ++i)
    if (channels[i].name == name) return i;
  return std::nullopt;
}

// The date and time of day of an ISO timeString ("2026-03-07T14:05:27...").
void set_date_and_time(ImportedTrial& trial, const std::string& time_string) {
  if (time_string.size() < 19 || time_string[10] != 'T') return;
  trial.date = time_string.substr(0, 10);
  trial.time_in_day = time_string.substr(11, 8);
}

ImportedTrial make_trial(const Document& doc, const Group& group, const std::string& source,
                         const ReadOptions& options) {
  // Points list the regular channels first; only those are read (the
  // intermittent ones after them are dropped).
  std::vector<Channel> ch;
  for (const auto& c : doc.channels)
    if (!c.optional) ch.push_back(c);
  const auto x = index_of(ch, "X"), y = index_of(ch, "Y");
  if (!x || !y)
    throw InvalidValue(format("{}: the trace format{} has no {} channel", doc.path,
                              doc.have_format ? format(" (line {})", doc.format_line) : std::string(),
                              !x ? "X" : "Y"));
  const auto pressure = index_of(ch, "F") ? index_of(ch, "F") : index_of(ch, "Z");
  const auto time = index_of(ch, "T");
  if (!time && !options.sampling_rate)
    throw InvalidValue(format("{}: the trace format has no time channel (T); give the sampling rate with "
                              "--sampling-rate SAMPLES_PER_SECOND",
                              doc.path));
  double position_scale = 1.0;
  if (const auto mm = millimetres_per(ch[*x].units); mm && options.lines_per_mm) position_scale = *mm * *options.lines_per_mm;
  double time_units = 1.0;  // in a second
  bool relative_time = false;
  if (time) {
    const auto s = per_second(ch[*time].units);
    if (!s)
      throw InvalidValue(format("{}: the time channel's units \"{}\" are not s, ms or us", doc.path,
                                text::shown(ch[*time].units)));
    time_units = *s;
    relative_time = ch[*time].relative;
  }
  const std::size_t regular = ch.size(), optional = doc.channels.size() - ch.size();

  ImportedTrial trial;
  trial.source = source;
  for (const auto& [type, text] : group.annotations) {
    if (type == "target" || type == "truth") trial.target = text;
    else if (type == "target_id") trial.target_id = text;
    else if (type == "rc") trial.rc = text;
    else if (type == "time_in_session") trial.time_in_session = text;
    else if (type == "date") trial.date = text;
    else if (type == "time_in_day") trial.time_in_day = text;
  }
  if (time && relative_time && !trial.date)
    for (const auto& [id, time_string] : doc.timestamps) set_date_and_time(trial, time_string);
  std::size_t index = 0;  // sample number, for files without times
  bool previous_on_paper = false;
  for (const Trace& trace : group.traces) {
    const std::string where = format("{}: trace at line {}", doc.path, trace.line);
    const auto points = parse_trace(trace.text, regular, optional, where);
    // A pen lift between two traces on paper is a row in the air, as the
    // recorder writes it.
    const bool lift_needed = !trace.pen_up && previous_on_paper && !trial.samples.empty() &&
                             trial.samples.back().pressure > 0;
    previous_on_paper = !trace.pen_up;
    bool first = true;
    for (const auto& p : points) {
      ++index;
      if (!p[*x] || !p[*y] || (pressure && !p[*pressure]) || (time && !p[*time])) {
        ++trial.unknown_points;
        continue;
      }
      Sample s;
      s.x = *p[*x] * position_scale;
      s.y = *p[*y] * position_scale;
      s.pressure = pressure ? *p[*pressure] : (trace.pen_up ? 0.0 : 1.0);
      s.time = time ? *p[*time] : static_cast<double>(index - 1) / *options.sampling_rate;
      for (const double v : {s.x, s.y, s.pressure, s.time / time_units})
        if (!std::isfinite(v) || std::abs(v) > max_value)
          throw InvalidValue(format("{}: a value of {} is beyond -1e15 to 1e15", where, numformat::repr(v)));
      if (first && lift_needed) {
        Sample lift = trial.samples.back();
        lift.pressure = 0;
        trial.samples.push_back(lift);
      }
      first = false;
      trial.samples.push_back(s);
    }
  }
  // Times of their own clock start at the trial's first sample; the
  // difference is taken in the file's unit, where it is exact.
  if (time && !trial.samples.empty()) {
    const double t0 = relative_time ? 0.0 : trial.samples.front().time;
    for (auto& s : trial.samples) s.time = (s.time - t0) / time_units;
  }
  return trial;
}

}  // namespace

std::vector<ImportedTrial> read_inkml(std::string_view bytes, const std::string& path, const ReadOptions& options) {
  Document doc;
  doc.path = path;
  XML_Parser p = XML_ParserCreateNS(nullptr, '|');
  doc.parser = p;
  XML_SetUserData(p, &doc);
  XML_SetElementHandler(
      p,
      [](void* ud, const XML_Char* name, const XML_Char** attrs) {
        auto* d = static_cast<Document*>(ud);
        Attributes a;
        for (int i = 0; attrs[i]; i += 2) a.emplace_back(local_name(attrs[i]), attrs[i + 1]);
        d->start(local_name(name), a);
      },
      [](void* ud, const XML_Char* name) { static_cast<Document*>(ud)->end(local_name(name)); });
  XML_SetCharacterDataHandler(p, [](void* ud, const XML_Char* s, int len) { static_cast<Document*>(ud)->chars(s, len); });
  // Fed in pieces: expat takes an int length.
  constexpr std::size_t piece = 1 << 24;
  bool ok = true;
  for (std::size_t at = 0; ok && (at < bytes.size() || at == 0); at += piece) {
    const std::size_t n = std::min(piece, bytes.size() - at);
    const bool last = at + n >= bytes.size();
    ok = XML_Parse(p, bytes.data() + at, static_cast<int>(n), last) != XML_STATUS_ERROR;
    if (last) break;
  }
  const std::string why = ok ? std::string() : XML_ErrorString(XML_GetErrorCode(p));
  const auto line = XML_GetCurrentLineNumber(p);
  XML_ParserFree(p);
  if (!ok) throw InvalidValue(format("{}: line {}: not well-formed XML ({})", path, line, why));
  if (!doc.error.empty()) throw InvalidValue(doc.error);
  if (!doc.have_format) {
    // The default trace format: X and Y.
    doc.channels = {{"X", "", false, false}, {"Y", "", false, false}};
  }

  std::vector<ImportedTrial> trials;
  bool grouped = false;
  for (const auto& g : doc.trial_groups) grouped = grouped || g.annotations.count("trial_id") > 0;
  if (grouped) {
    if (!doc.whole.traces.empty())
      throw InvalidValue(format("{}: trace at line {} lies outside the trials' trace groups", path,
                                doc.whole.traces.front().line));
    for (std::size_t i = 0; i < doc.trial_groups.size(); ++i)
      trials.push_back(make_trial(doc, doc.trial_groups[i], format("{} (trace group {})", path, i + 1), options));
    return trials;
  }
  // One trial of every trace, in document order.
  Group all = doc.whole;
  for (const auto& g : doc.trial_groups) all.traces.insert(all.traces.end(), g.traces.begin(), g.traces.end());
  std::sort(all.traces.begin(), all.traces.end(), [](const Trace& a, const Trace& b) { return a.order < b.order; });
  for (const auto& g : doc.trial_groups)
    for (const auto& [type, text] : g.annotations) all.annotations.emplace(type, text);
  trials.push_back(make_trial(doc, all, path, options));
  return trials;
}

}  // namespace glyphora::interchange
