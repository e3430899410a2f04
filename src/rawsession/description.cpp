/*
 * Writes a session description as JSON, reads it back with its fields checked, and works out
 * tablet scales in millimetres. Reading parses the text under a limit of depth, then fills a
 * SessionDescription field by field: a missing or null field leaves an empty text or no value, and
 * one of the wrong type is refused with the file and the field named. The list of sources is
 * treated more loosely, its malformed entries being passed over. The unit helpers give no value
 * where the scale is unknown.
 */
#include "rawsession/description.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/files.hpp"
#include "common/strfmt.hpp"

namespace glyphora::rawsession {

namespace {

using json = nlohmann::ordered_json;

// An unknown number is written as null, which number_at reads back as no value.
json number_or_null(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

std::string description_text(const SessionDescription& d) {
  // The ordered kind of JSON keeps keys as they are inserted, so the order of the assignments
  // below is the order in the file.
  json doc;
  doc["format"] = "glyphora session description";
  doc["version"] = 1;
  doc["program"] = d.program;
  doc["tablet"] = {{"name", d.tablet_name},
                   {"width_mm", number_or_null(d.tablet_width_mm)},
                   {"height_mm", number_or_null(d.tablet_height_mm)},
                   {"units_per_mm", {{"x", number_or_null(d.units_per_mm_x)}, {"y", number_or_null(d.units_per_mm_y)}}},
                   {"pressure", {{"min", number_or_null(d.pressure_min)}, {"max", number_or_null(d.pressure_max)}}}};
  // What the recorder knows of how it sampled; absent for other writers.
  if (!d.positions.empty()) doc["tablet"]["positions"] = d.positions;
  // One known axis is enough to write the pair; the other is then null, as in x 40 and y null.
  if (d.lines_x || d.lines_y)
    doc["tablet"]["lines"] = {{"x", number_or_null(d.lines_x)}, {"y", number_or_null(d.lines_y)}};
  // These go into the pressure object made above, so they must come after the assignment of the
  // whole tablet, which would replace them.
  if (d.device_pressure_min || d.device_pressure_max) {
    doc["tablet"]["pressure"]["device_min"] = number_or_null(d.device_pressure_min);
    doc["tablet"]["pressure"]["device_max"] = number_or_null(d.device_pressure_max);
  }
  if (!d.time_stamps.empty()) doc["tablet"]["time_stamps"] = d.time_stamps;
  // When positions are known, the list is written even if empty.
  if (!d.positions.empty() || !d.pen_columns.empty()) doc["pen_columns"] = d.pen_columns;
  doc["participant"] = {{"id", d.participant.id},
                        {"group", d.participant.group},
                        {"age", d.participant.age},
                        {"handedness", d.participant.handedness},
                        {"note", d.participant.note}};
  if (!d.sources.empty()) {
    json sources = json::array();
    for (const auto& [trial, file] : d.sources) sources.push_back({{"trial_id", trial}, {"file", file}});
    doc["sources"] = std::move(sources);
  }
  // dump throws on text that is not valid UTF-8, so a bad string fails here and no text is
  // returned.
  return doc.dump(2) + "\n";
}

namespace {

// Deeper than any description is written; a hostile file nested thousands
// deep would otherwise exhaust the stack where a value is printed.
constexpr int deepest = 32;

// A value as a message shows it: at most a line's worth.
std::string excerpt(const json& value) {
  std::string text = value.dump();
  // A value of 80 bytes is shown whole; a longer one is cut to 77 and three dots, again 80.
  if (text.size() > 80) text = text.substr(0, 77) + "...";
  return text;
}

// Reads the fields of a description, each refused with the file and the
// field named where it is not of its type.
struct Fields {
  // Held by reference, so the path has to outlive the Fields made from it.
  const std::string& path;

  std::string text_at(const json& parent, const char* key, const std::string& where) const {
    // The key is looked for first because operator[] on a const document is undefined for a
    // missing key. A caller cannot tell a missing text from an empty one.
    if (!parent.contains(key) || parent[key].is_null()) return {};
    if (!parent[key].is_string())
      throw InvalidValue(
          format("Invalid session description {}: {} should be text, got {}", path, where, excerpt(parent[key])));
    return parent[key].get<std::string>();
  }
  std::optional<double> number_at(const json& parent, const char* key, const std::string& where) const {
    if (!parent.is_object() || !parent.contains(key) || parent[key].is_null()) return std::nullopt;
    // Whole numbers and fractions both pass, but a number in quotes, such as "40", is refused.
    if (!parent[key].is_number() || !std::isfinite(parent[key].get<double>()))
      throw InvalidValue(
          format("Invalid session description {}: {} should be a number, got {}", path, where, excerpt(parent[key])));
    return parent[key].get<double>();
  }
  json object_at(const json& parent, const char* key) const {
    // An absent section becomes an empty object, so the readers of its fields need no case of
    // their own and simply find nothing.
    if (!parent.contains(key) || parent[key].is_null()) return json::object();
    if (!parent[key].is_object())
      throw InvalidValue(
          format("Invalid session description {}: {} should be an object, got {}", path, key, excerpt(parent[key])));
    return parent[key];
  }
};

// The document, with the depth of its nesting limited and the field that
// fails named.
json parse_document(std::string_view text, const std::string& path) {
  json doc;
  std::vector<std::string> keys;  // the fields on the way to what is being read
  const auto where = [&] {
    std::string out;
    for (const auto& k : keys) out += (out.empty() ? "" : ".") + k;
    return out.empty() ? std::string("the top level") : out;
  };
  // out_of_range derives from json::exception, so its handler has to come first. It takes numbers
  // such as 1e999, and keys, declared outside the try, still tells where() which field was being
  // read.
  try {
    doc = json::parse(text.begin(), text.end(), [&](int depth, json::parse_event_t event, json& parsed) {
      if (depth > deepest)
        throw InvalidValue(
            format("Invalid session description {}: nested deeper than {} levels in {}", path, deepest, where()));
      if (event == json::parse_event_t::key) {
        // A key of the outermost object comes at depth 1, so depth - 1 parents are kept. After
        // tablet, units_per_mm, x, the key y arrives at depth 3: the list is cut to two and y
        // added, giving tablet.units_per_mm.y. A list is a level without a key, for which resize
        // puts in an empty text.
        keys.resize(static_cast<std::size_t>(std::max(depth - 1, 0)));
        keys.push_back(parsed.get<std::string>());  // a key is always text
      }
      // Returning false would drop the value from the document.
      return true;
    });
  } catch (const json::out_of_range& e) {
    throw InvalidValue(
        format("Invalid session description {}: {} holds a number too large ({})", path, where(), e.what()));
  } catch (const json::exception& e) {
    // The library's message gives the line and column.
    throw InvalidValue(format("Invalid session description {}: {}", path, e.what()));
  }
  return doc;
}

void read_tablet(const json& doc, const Fields& f, SessionDescription& d) {
  const std::string& path = f.path;
  const json tablet = f.object_at(doc, "tablet");
  d.tablet_name = f.text_at(tablet, "name", "tablet.name");
  d.tablet_width_mm = f.number_at(tablet, "width_mm", "tablet.width_mm");
  d.tablet_height_mm = f.number_at(tablet, "height_mm", "tablet.height_mm");
  const json units = f.object_at(tablet, "units_per_mm");
  d.units_per_mm_x = f.number_at(units, "x", "tablet.units_per_mm.x");
  d.units_per_mm_y = f.number_at(units, "y", "tablet.units_per_mm.y");
  // Zero and negative scales are refused here because lengths are later divided by the scale. The
  // pairs hold pointers, so one loop covers both axes and names the one at fault.
  for (const auto& [v, name] : {std::pair{&d.units_per_mm_x, "x"}, std::pair{&d.units_per_mm_y, "y"}})
    if (*v && !(**v > 0))
      throw InvalidValue(
          format("Invalid session description {}: tablet.units_per_mm.{} should be above 0, got {}", path, name, **v));
  const json pressure = f.object_at(tablet, "pressure");
  d.pressure_min = f.number_at(pressure, "min", "tablet.pressure.min");
  d.pressure_max = f.number_at(pressure, "max", "tablet.pressure.max");
  d.device_pressure_min = f.number_at(pressure, "device_min", "tablet.pressure.device_min");
  d.device_pressure_max = f.number_at(pressure, "device_max", "tablet.pressure.device_max");
  d.positions = f.text_at(tablet, "positions", "tablet.positions");
  const json lines = f.object_at(tablet, "lines");
  d.lines_x = f.number_at(lines, "x", "tablet.lines.x");
  d.lines_y = f.number_at(lines, "y", "tablet.lines.y");
  d.time_stamps = f.text_at(tablet, "time_stamps", "tablet.time_stamps");
}

void read_pen_columns(const json& doc, const std::string& path, SessionDescription& d) {
  if (!doc.contains("pen_columns") || doc["pen_columns"].is_null()) return;
  const json& columns = doc["pen_columns"];
  // Builds the exception and leaves the throwing to the caller, so a value that is no list and a
  // list with one entry that is not text get the same message.
  const auto refuse = [&] {
    return InvalidValue(format("Invalid session description {}: pen_columns should be a list of texts, got {}", path,
                               excerpt(columns)));
  };
  if (!columns.is_array()) throw refuse();
  for (const auto& c : columns) {
    if (!c.is_string()) throw refuse();
    d.pen_columns.push_back(c.get<std::string>());
  }
}

}  // namespace

SessionDescription parse_description(std::string_view text, const std::string& path) {
  const json doc = parse_document(text, path);
  if (!doc.is_object()) throw InvalidValue(format("Invalid session description {}: not a JSON object", path));
  SessionDescription d;
  const Fields f{path};
  d.program = f.text_at(doc, "program", "program");
  read_tablet(doc, f, d);
  read_pen_columns(doc, path, d);
  const json participant = f.object_at(doc, "participant");
  // The values are matched to the participant's members by position, so this order has to follow
  // their declaration. Age is text: "34" is accepted, a bare 34 refused.
  d.participant = {f.text_at(participant, "id", "participant.id"), f.text_at(participant, "group", "participant.group"),
                   f.text_at(participant, "age", "participant.age"),
                   f.text_at(participant, "handedness", "participant.handedness"),
                   f.text_at(participant, "note", "participant.note")};
  // An entry is kept only with a whole-number trial_id and a text file; one with trial_id "3" in
  // quotes is skipped without a message, as is the whole field when it is not a list.
  if (doc.contains("sources") && doc["sources"].is_array())
    for (const auto& s : doc["sources"])
      if (s.is_object() && s.contains("trial_id") && s["trial_id"].is_number_integer() && s.contains("file") &&
          s["file"].is_string())
        d.sources.emplace_back(s["trial_id"].get<long long>(), s["file"].get<std::string>());
  return d;
}

std::optional<SessionDescription> read_description(const std::string& dir) {
  const std::string path = files::join(dir, description_file_name);
  // Only a missing file gives no description; one that is there but invalid throws from
  // parse_description.
  if (!files::is_regular_file(path)) return std::nullopt;
  return parse_description(files::read_file(path), path);
}

void write_description(const std::string& dir, const SessionDescription& description) {
  // The text is made in full before replace_file runs, so a description that cannot be written out
  // leaves the old file as it was.
  files::replace_file(files::join(dir, description_file_name), description_text(description));
}

std::optional<double> units_per_mm(const SessionDescription& d) {
  // One scale for both axes: 100 and 102 give 101. With a single axis known, that one stands for
  // both, and with neither there is no value.
  if (d.units_per_mm_x && d.units_per_mm_y) return (*d.units_per_mm_x + *d.units_per_mm_y) / 2;
  if (d.units_per_mm_x) return d.units_per_mm_x;
  return d.units_per_mm_y;
}

std::optional<double> axis_lines_per_mm(unsigned units, std::uint32_t resolution) {
  // The resolution is a fixed-point number with 16 bits of fraction. 166461440 is 2540 lines per
  // unit, which in inches gives 100 per mm; 65536000 is 1000, which in centimetres gives 100 too.
  // A resolution of 0 or another unit gives no value.
  const double lines_per_unit = static_cast<double>(resolution) / 65536.0;
  if (!(lines_per_unit > 0)) return std::nullopt;
  if (units == 1) return lines_per_unit / 25.4;  // inches
  if (units == 2) return lines_per_unit / 10.0;  // centimetres
  return std::nullopt;
}

std::optional<double> axis_length_mm(long long min, long long max, unsigned units, std::uint32_t resolution) {
  const auto per_mm = axis_lines_per_mm(units, resolution);
  // An empty or reversed range has no length. The scale is above 0 whenever there is one, so the
  // division holds: 0 to 15200 at 100 lines per mm is 152 mm.
  if (!per_mm || max <= min) return std::nullopt;
  return static_cast<double>(max - min) / *per_mm;
}

}  // namespace glyphora::rawsession
