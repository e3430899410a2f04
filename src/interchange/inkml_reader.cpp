// Reading InkML documents with expat into trials.

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <map>

#include "common/error.hpp"
#include "common/files.hpp"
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

namespace {

// Calls `each` with every point's first `channels` values, in order.
// Per channel: the difference order in force and the two previous values.
struct ChannelState {
  char order = '!';
  std::optional<double> prev, prev2;
};

// One channel's value at `pos` (unknown for "?"), after its difference
// order if one is given; `fail` throws with why it is not a value.
std::optional<double> read_channel_value(std::string_view text, std::size_t& pos, ChannelState& s, std::size_t channel,
                                         const std::function<void(const std::string&)>& fail) {
  std::optional<double> value;
  if (pos < text.size() && text[pos] == '?') {
    ++pos;
    s.prev2.reset();
    s.prev.reset();
    return std::nullopt;
  }
  if (pos < text.size() && text[pos] == '*') {
    ++pos;
    if (!s.prev) fail(format("\"*\" repeats channel {}'s previous value, which is unknown", channel + 1));
    value = s.prev;
  } else if (pos < text.size() && (text[pos] == 'T' || text[pos] == 'F')) {
    value = text[pos++] == 'T' ? 1.0 : 0.0;
  } else {
    const std::size_t start = pos;
    auto number = scan_number(text, pos);
    // "0x10" is one bad value, not 0 followed by "x10".
    if (number && pos < text.size() && (std::isalnum(static_cast<unsigned char>(text[pos])) || text[pos] == '.') &&
        text[pos] != 'T' && text[pos] != 'F')
      number.reset();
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
  return value;
}

template <class Each>
void for_each_point(std::string_view text, std::size_t channels, std::size_t optional_channels,
                    const std::string& where, Each&& each) {
  std::vector<ChannelState> state(channels + optional_channels);
  std::size_t points = 0;
  std::vector<std::optional<double>> point;
  std::size_t pos = 0;
  auto fail = [&](const std::string& why) -> void {
    throw InvalidValue(format("{}, point {}: {}", where, points + 1, why));
  };
  auto finish_point = [&] {
    if (point.size() < channels || point.size() > channels + optional_channels)
      fail(format("{} values for {} channels", point.size(), channels));
    point.resize(channels);
    each(static_cast<const std::optional<double>*>(point.data()));
    ++points;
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
    ChannelState extra;  // a value beyond the channels: read, then refused with the point
    ChannelState& s = channel < state.size() ? state[channel] : extra;
    if (text[pos] == '!' || text[pos] == '\'' || text[pos] == '"') {
      s.order = text[pos++];
      while (pos < text.size() && is_blank(text[pos])) ++pos;
    }
    point.push_back(read_channel_value(text, pos, s, channel, fail));
  }
  if (!empty_trace || !point.empty()) finish_point();
}

}  // namespace

std::vector<std::vector<std::optional<double>>> parse_trace(std::string_view text, std::size_t channels,
                                                            std::size_t optional_channels, const std::string& where) {
  std::vector<std::vector<std::optional<double>>> points;
  for_each_point(text, channels, optional_channels, where,
                 [&](const std::optional<double>* p) { points.emplace_back(p, p + channels); });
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

// One point as the trace gave it: x, y, pressure and time, NaN where the
// channel is absent or the value unknown ("?").
struct Point {
  double v[4];
};

struct Trace {
  std::size_t line = 0;
  bool pen_up = false;
  std::vector<Point> points;
};

struct Group {
  std::size_t line = 0;
  std::map<std::string, std::string> annotations;  // type -> text
  std::vector<Trace> traces;
};

// Lengths in millimetres per unit, for positions given in lengths.
std::optional<double> millimetres_per(const std::string& units) {
  static const std::map<std::string, double> table = {{"mm", 1.0},  {"cm", 10.0},        {"m", 1000.0},
                                                      {"in", 25.4}, {"pt", 25.4 / 72.0}, {"pc", 25.4 / 6.0}};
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

// An annotation's text without the line breaks and indentation that pretty
// printing puts around it; blanks that belong to the value (a target that
// starts with a space) stay.
std::string annotation_value(std::string_view text) {
  auto layout = [](std::string_view run) { return run.find('\n') != std::string_view::npos; };
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return layout(text) ? std::string() : std::string(text);
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  std::string_view value = text;
  if (layout(text.substr(last + 1))) value = value.substr(0, last + 1);
  if (layout(text.substr(0, first))) value = value.substr(first);
  return std::string(value);
}

// What the expat handlers collect. Each trace becomes points when it ends,
// and each trial group a trial when it ends, so that the document itself is
// never held. Failures are kept and the parser stopped: no exception may
// cross expat's C frames.
struct TraceLayout {
  double scale[2] = {1.0, 1.0};
  bool has_pressure = false, time = false, relative_time = false;
  double time_units = 1.0;  // in a second
};

struct Document {
  XML_Parser parser = nullptr;
  std::string path;
  ReadOptions options;
  std::function<void(ImportedTrial&&)> each;
  std::vector<std::string> stack;  // element names
  std::vector<Channel> channels;
  std::size_t format_line = 0;
  bool in_format = false, in_intermittent = false, have_format = false;
  std::vector<Channel> format_being_read;
  std::map<std::string, std::string> timestamps;  // xml:id -> timeString
  Group whole;                                    // traces and annotations outside trial groups
  std::optional<Group> group;                     // the top-level trace group being read
  std::size_t trial_groups = 0;                   // top-level groups that were trials
  int group_depth = 0;                            // inside a top-level trace group: 1 or more
  bool in_trace = false;
  Trace trace;
  std::string trace_text;
  std::string* annotation = nullptr;
  std::string annotation_text, annotation_type;
  bool annotation_of_group = false;
  InkmlSessionFiles session;
  std::exception_ptr failure;

  std::size_t line() const { return static_cast<std::size_t>(XML_GetCurrentLineNumber(parser)); }
  Group& current_group() { return group_depth > 0 && group ? *group : whole; }
  std::string parent() const { return stack.size() >= 2 ? stack[stack.size() - 2] : std::string(); }

  template <class F>
  void guarded(F&& f) {
    if (failure) return;
    try {
      f();
    } catch (...) {
      failure = std::current_exception();
      XML_StopParser(parser, XML_FALSE);
    }
  }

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
        if (group_depth == 0) group = Group{line(), {}, {}};
        ++group_depth;
      }
    } else if (name == "trace") {
      if (in_trace)
        throw InvalidValue(format("{}: line {}: a trace inside a trace; traces cannot be nested", path, line()));
      in_trace = true;
      trace = Trace{line(), attribute(a, "type") == "penUp", {}};
      trace_text.clear();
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
        throw InvalidValue(
            format("{}: line {}: a second trace format with other channels; only documents with one are read", path,
                   format_line));
      if (!have_format) channels = format_being_read;
      have_format = true;
    } else if (name == "intermittentChannels") {
      in_intermittent = false;
    } else if (name == "traceGroup") {
      if (group_depth > 0 && --group_depth == 0) end_top_level_group();
    } else if (name == "trace" && in_trace) {
      end_trace();
    } else if (name == "annotation" && annotation) {
      if (annotation_of_group && !annotation_type.empty()) {
        // The targets copies are files, kept byte for byte.
        if (parent() == "ink" && annotation_type == "targets_file_copy")
          session.targets_copy = annotation_text;
        else if (parent() == "ink" && annotation_type == "remaining_targets")
          session.remaining_targets = annotation_text;
        else if (parent() == "ink" && annotation_type == "session_description")
          session.description = annotation_text;
        else
          current_group().annotations[annotation_type] = annotation_value(annotation_text);
      }
      annotation = nullptr;
    }
    stack.pop_back();
  }

  void chars(const char* s, int len) {
    if (in_trace)
      trace_text.append(s, static_cast<std::size_t>(len));
    else if (annotation)
      annotation->append(s, static_cast<std::size_t>(len));
  }

  // The regular channels, which points list first; the intermittent ones
  // after them are read and dropped.
  std::vector<Channel> regular_channels() const {
    std::vector<Channel> ch;
    for (const auto& c : channels)
      if (!c.optional) ch.push_back(c);
    return ch;
  }

  void end_trace() {
    in_trace = false;
    // Points are read in the document's one format: the default (X and Y)
    // when none came before the first trace.
    if (!have_format) {
      channels = {{"X", "", false, false}, {"Y", "", false, false}};
      have_format = true;
    }
    const std::vector<Channel> ch = regular_channels();
    const std::optional<std::size_t> where[4] = {index_of(ch, "X"), index_of(ch, "Y"),
                                                 index_of(ch, "F") ? index_of(ch, "F") : index_of(ch, "Z"),
                                                 index_of(ch, "T")};
    const std::string at = format("{}: trace at line {}", path, trace.line);
    for_each_point(trace_text, ch.size(), channels.size() - ch.size(), at, [&](const std::optional<double>* p) {
      Point point;
      for (int i = 0; i < 4; ++i)
        point.v[i] = where[i] && p[*where[i]] ? *p[*where[i]] : std::numeric_limits<double>::quiet_NaN();
      trace.points.push_back(point);
    });
    trace_text.clear();
    trace_text.shrink_to_fit();
    current_group().traces.push_back(std::move(trace));
  }

  void end_top_level_group() {
    Group g = std::move(*group);
    group.reset();
    if (g.annotations.count("trial_id")) {
      ++trial_groups;
      each(make_trial(g, format("{} (trace group {})", path, trial_groups)));
      return;
    }
    if (trial_groups > 0 && !g.traces.empty())
      throw InvalidValue(
          format("{}: the trace group at line {} has no trial_id annotation, while those before it do", path, g.line));
    // Not a trial of its own: its traces belong to the document's one trial.
    for (auto& t : g.traces) whole.traces.push_back(std::move(t));
    for (auto& [type, text] : g.annotations) whole.annotations.emplace(type, std::move(text));
  }

  void finish() {
    if (trial_groups > 0) {
      if (!whole.traces.empty())
        throw InvalidValue(
            format("{}: trace at line {} lies outside the trials' trace groups", path, whole.traces.front().line));
      return;
    }
    each(make_trial(whole, path));
  }

  ImportedTrial make_trial(const Group& g, const std::string& source) const;
  TraceLayout layout() const;
  void add_samples(const Group& group, const TraceLayout& l, ImportedTrial& trial,
                   std::vector<std::pair<std::size_t, std::size_t>>& origin) const;
};

// How a trace's channels become samples: the scale of each position
// channel into tablet units, whether there is pressure and time, the time's
// units in a second and whether it counts from the trial's start.
TraceLayout Document::layout() const {
  const std::vector<Channel> ch =
      have_format ? regular_channels() : std::vector<Channel>{{"X", "", false, false}, {"Y", "", false, false}};
  TraceLayout l;
  const auto x = index_of(ch, "X"), y = index_of(ch, "Y");
  if (!x || !y)
    throw InvalidValue(format("{}: the trace format{} has no {} channel", path,
                              have_format ? format(" (line {})", format_line) : std::string(), !x ? "X" : "Y"));
  l.has_pressure = index_of(ch, "F") || index_of(ch, "Z");
  const auto time = index_of(ch, "T");
  l.time = time.has_value();
  if (!time && !options.sampling_rate)
    throw InvalidValue(
        format("{}: the trace format has no time channel (T); give the sampling rate with "
               "--sampling-rate SAMPLES_PER_SECOND",
               path));
  // Each position channel by its own unit: lengths become tablet units
  // through the resolution, which must then be given.
  for (int i = 0; i < 2; ++i) {
    const Channel& c = ch[i == 0 ? *x : *y];
    const auto mm = millimetres_per(c.units);
    if (!mm) continue;
    if (!options.lines_per_mm)
      throw InvalidValue(
          format("{}: the {} channel is in {}; give the tablet's resolution with --resolution "
                 "LINES_PER_MM so that it can be stored in tablet units",
                 path, c.name, c.units));
    l.scale[i] = *mm * *options.lines_per_mm;
  }
  if (time) {
    const auto s = per_second(ch[*time].units);
    if (!s)
      throw InvalidValue(
          format("{}: the time channel's units \"{}\" are not s, ms or us", path, text::shown(ch[*time].units)));
    l.time_units = *s;
    l.relative_time = ch[*time].relative;
  }
  return l;
}

void Document::add_samples(const Group& group, const TraceLayout& l, ImportedTrial& trial,
                           std::vector<std::pair<std::size_t, std::size_t>>& origin) const {
  std::size_t index = 0;  // sample number, for files without times
  bool previous_on_paper = false;
  for (const Trace& trace : group.traces) {
    // A pen lift between two traces on paper is a row in the air, as the
    // recorder writes it.
    const bool lift_needed = !trace.pen_up && previous_on_paper && !trial.samples.empty() && trial.samples.back().z > 0;
    previous_on_paper = !trace.pen_up;
    bool first = true;
    for (std::size_t k = 0; k < trace.points.size(); ++k) {
      const Point& p = trace.points[k];
      ++index;
      if (std::isnan(p.v[0]) || std::isnan(p.v[1]) || (l.has_pressure && std::isnan(p.v[2])) ||
          (l.time && std::isnan(p.v[3]))) {
        ++trial.unknown_points;
        continue;
      }
      Sample s;
      s.x = p.v[0] * l.scale[0];
      s.y = p.v[1] * l.scale[1];
      s.z = l.has_pressure ? p.v[2] : (trace.pen_up ? 0.0 : 1.0);
      s.t = l.time ? p.v[3] : static_cast<double>(index - 1) / *options.sampling_rate;
      if (first && lift_needed) {
        Sample lift = trial.samples.back();
        lift.z = 0;
        trial.samples.push_back(lift);
        origin.push_back(origin.back());
      }
      first = false;
      trial.samples.push_back(s);
      origin.emplace_back(trace.line, k + 1);
    }
  }
}

ImportedTrial Document::make_trial(const Group& group, const std::string& source) const {
  const TraceLayout l = layout();
  const bool time = l.time, relative_time = l.relative_time;
  const double time_units = l.time_units;
  ImportedTrial trial;
  trial.source = source;
  for (const auto& [type, text] : group.annotations) {
    if (type == "target" || type == "truth")
      trial.target = text;
    else if (type == "target_id")
      trial.target_id = text;
    else if (type == "rc")
      trial.rc = text;
    else if (type == "time_in_session")
      trial.time_in_session = text;
    else if (type == "date")
      trial.date = text;
    else if (type == "time_in_day")
      trial.time_in_day = text;
    else if (type == "sound_file_length")
      trial.sound_file_length = text;
  }
  if (time && relative_time && !trial.date)
    for (const auto& [id, time_string] : timestamps) set_date_and_time(trial, time_string);
  // Where each kept sample came from, for a value refused after the times
  // are moved to the trial's start.
  std::vector<std::pair<std::size_t, std::size_t>> origin;  // (trace line, point)
  add_samples(group, l, trial, origin);
  // Times of their own clock start at the trial's first sample; the
  // difference is taken in the file's unit, where it is exact.
  if (time && !trial.samples.empty()) {
    const double t0 = relative_time ? 0.0 : trial.samples.front().t;
    for (auto& s : trial.samples) s.t = (s.t - t0) / time_units;
  }
  static constexpr const char* names[4] = {"x", "y", "pressure", "time"};
  for (std::size_t i = 0; i < trial.samples.size(); ++i) {
    const Sample& s = trial.samples[i];
    const double v[4] = {s.x, s.y, s.z, s.t};
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(v[c]) || std::abs(v[c]) > max_value)
        throw InvalidValue(format("{}: trace at line {}, point {}: the {} becomes {}, beyond -1e15 to 1e15", path,
                                  origin[i].first, origin[i].second, names[c], numformat::repr(v[c])));
  }
  return trial;
}

// Feeds expat with what `next` gives (an empty piece ends the document).
void parse(Document& doc, const std::function<std::string_view()>& next) {
  XML_Parser p = XML_ParserCreateNS(nullptr, '|');
  doc.parser = p;
  XML_SetUserData(p, &doc);
  XML_SetElementHandler(
      p,
      [](void* ud, const XML_Char* name, const XML_Char** attrs) {
        auto* d = static_cast<Document*>(ud);
        d->guarded([&] {
          Attributes a;
          for (int i = 0; attrs[i]; i += 2) a.emplace_back(local_name(attrs[i]), attrs[i + 1]);
          d->start(local_name(name), a);
        });
      },
      [](void* ud, const XML_Char* name) {
        auto* d = static_cast<Document*>(ud);
        d->guarded([&] { d->end(local_name(name)); });
      });
  XML_SetCharacterDataHandler(p, [](void* ud, const XML_Char* s, int len) {
    auto* d = static_cast<Document*>(ud);
    d->guarded([&] { d->chars(s, len); });
  });
  bool ok = true;
  std::string why;
  std::size_t line = 0;
  try {
    for (;;) {
      const std::string_view piece = next();
      const bool last = piece.empty();
      ok = XML_Parse(p, piece.data(), static_cast<int>(piece.size()), last) != XML_STATUS_ERROR;
      if (!ok || last) break;
    }
  } catch (...) {
    XML_ParserFree(p);
    throw;
  }
  if (!ok && !doc.failure) {
    why = XML_ErrorString(XML_GetErrorCode(p));
    line = XML_GetCurrentLineNumber(p);
  }
  XML_ParserFree(p);
  doc.parser = nullptr;
  if (doc.failure) std::rethrow_exception(doc.failure);
  if (!ok) throw InvalidValue(format("{}: line {}: not well-formed XML ({})", doc.path, line, why));
  doc.finish();
}

}  // namespace

std::vector<ImportedTrial> read_inkml(std::string_view bytes, const std::string& path, const ReadOptions& options) {
  std::vector<ImportedTrial> trials;
  Document doc;
  doc.path = path;
  doc.options = options;
  doc.each = [&](ImportedTrial&& t) { trials.push_back(std::move(t)); };
  // Fed in pieces: expat takes an int length.
  constexpr std::size_t piece = 1 << 24;
  std::size_t at = 0;
  parse(doc, [&] {
    const std::string_view next = bytes.substr(at, std::min(piece, bytes.size() - at));
    at += next.size();
    return next;
  });
  return trials;
}

void read_inkml_file(const std::string& path, const ReadOptions& options,
                     const std::function<void(ImportedTrial&&)>& each, InkmlSessionFiles* session) {
  std::ifstream in(files::fs_path(path), std::ios::binary);
  if (!in) throw Error(format("Cannot read file {}: {}", path, std::strerror(errno)));
  Document doc;
  doc.path = path;
  doc.options = options;
  doc.each = each;
  std::vector<char> buffer(1 << 20);
  parse(doc, [&] {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.bad()) throw Error(format("Cannot read file {}: {}", path, std::strerror(errno)));
    return std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount()));
  });
  if (session) *session = std::move(doc.session);
}

}  // namespace glyphora::interchange
