// Writing raw and coded session folders as InkML documents.

#include <span>

#include "common/trajectory.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/numformat.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "rawsession/writer.hpp"
#include "codedsession/folder.hpp"
#include "sessions/session_source.hpp"
#include "interchange/inkml.hpp"
#include "interchange/raw_folder.hpp"
#include "rawsession/description.hpp"
#include "rawsession/reader.hpp"

namespace glyphora::interchange {

namespace {

// Text as XML character data or attribute value. XML 1.0 cannot hold most
// control characters at all: such text is refused rather than changed; tab
// and line ends become references, so an attribute value keeps them.
std::string escaped(std::string_view text, const std::string& what) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  // Runs one step past the last character, so the stretch after the last control character is
  // written by the same code. For a, tab, b: index 1 writes "a" and the tab's reference, then
  // index 3, the end, writes "b" and leaves the loop. Empty text takes just that final step. A NUL
  // inside the text counts as a control character, because only the index marks the end.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : '\0';
    const bool control = i < text.size() && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F);
    if (!control && i < text.size()) continue;
    out += text::markup_escaped(text.substr(from, i - from), text::Markup::xml);
    from = i + 1;
    if (!control) break;
    switch (c) {
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default:
        throw InvalidValue(format("Cannot write {} as XML: it holds a control character (byte {})", what,
                                  static_cast<unsigned>(static_cast<unsigned char>(c))));
    }
  }
  if (text::first_invalid_utf8(out)) throw InvalidValue(format("Cannot write {} as XML: it is not UTF-8 text", what));
  return out;
}

// Appends one annotation element on a line of its own. Only the text is escaped: type goes into
// the attribute as it is, so callers must pass plain literal names. what serves just the error
// message.
void annotate(std::string& out, const std::string& indent, const std::string& type, std::string_view text,
              const std::string& what) {
  out += indent + "<annotation type=\"" + type + "\">" + escaped(text, format("the {} of {}", type, what)) +
         "</annotation>\n";
}

// Leaves the ink element open; export_inkml closes it after the last trial. The channels must stay
// in the order in which trace writes the values of a sample: x, y, z, t.
std::string header() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<ink xmlns=\"" + std::string(inkml_namespace) + "\">\n"
         "  <definitions>\n"
         "    <timestamp xml:id=\"trial-start\"/>\n"
         "    <traceFormat xml:id=\"glyphora-format\">\n"
         "      <channel name=\"X\" type=\"decimal\" units=\"dev\"/>\n"
         "      <channel name=\"Y\" type=\"decimal\" units=\"dev\"/>\n"
         "      <channel name=\"F\" type=\"decimal\" units=\"dev\"/>\n"
         "      <channel name=\"T\" type=\"decimal\" units=\"s\" respectTo=\"#trial-start\"/>\n"
         "    </traceFormat>\n"
         "  </definitions>\n"
         "  <context xml:id=\"glyphora-context\" traceFormatRef=\"#glyphora-format\"/>\n";
}

// One trace of points (x, y, pressure, seconds from the trial's start).
template <class Points>
void trace(std::string& out, const std::string& indent, bool pen_down, const Points& points) {
  out += indent + (pen_down ? "<trace type=\"penDown\">" : "<trace type=\"penUp\">");
  bool first = true;
  // Works for any range whose elements have x, y, z and t. Values are separated by spaces and
  // samples by commas, with no comma before the first, so an empty range gives an element without
  // content.
  for (const auto& p : points) {
    if (!first) out += ", ";
    first = false;
    out += rawsession::sample_value_text(p.x);
    out += ' ';
    out += rawsession::sample_value_text(p.y);
    out += ' ';
    out += rawsession::sample_value_text(p.z);
    out += ' ';
    out += numformat::repr(p.t);
  }
  out += "</trace>\n";
}

void export_raw(std::string& out, const std::string& dir, const InkmlExportOptions& options, bool& found,
                const std::function<void()>& trial_done) {
  rawsession::detail::for_each_index_row(dir, {false, true}, [&](Record&& row) {
    const long long id = row.get("trial_id").as_int();
    // Leaves only this row's callback, so the walk goes on with the next row. found is set after
    // this test and thus means that a wanted trial was met.
    if (options.trial && *options.trial != id) return;
    found = true;
    const std::string what = format("trial {} of {}", id, dir);
    out += format("  <traceGroup xml:id=\"trial-{}\">\n", id);
    annotate(out, "    ", "trial_id", std::to_string(id), what);
    for (const char* col : {"target_id", "target", "rc", "time_in_session", "date", "time_in_day", "sound_file_length"})
      annotate(out, "    ", col, row.get(col).to_string(), what);
    const auto points =
        trajectory::load_trajectory(files::join(dir, row.get("traj_file_name").as_text()));
    // A rough allowance of 32 bytes a sample to save regrowth; longer text still fits, since the
    // string grows as needed.
    out.reserve(out.size() + points.size() * 32);
    // One trace per run of samples on paper or in the air.
    std::size_t start = 0;
    // Pressure above zero counts as on paper. Pressures 0, 0, 5, 3, 0 give three traces: two
    // samples up, two down, one up. The sample at start always matches its own state, so end moves
    // by at least one and the loop finishes.
    while (start < points.size()) {
      const bool down = points[start].z > 0;
      std::size_t end = start;
      while (end < points.size() && (points[end].z > 0) == down) ++end;
      trace(out, "    ", down, std::span(points.data() + start, end - start));
      start = end;
    }
    out += "  </traceGroup>\n";
    // Called only once the trial's group is closed, because it may hand out the text so far and
    // empty the buffer.
    trial_done();
  });
}

struct PointView {
  double x, y, z, t;
};

void export_coded(std::string& out, const std::string& dir, const InkmlExportOptions& options, bool& found,
                  const std::function<void()>& trial_done) {
  // One sub-trial at a time, as every reader of a coded folder reads it.
  sessions::SessionSource::open(dir).for_each([&](const codedsession::CodedTrialPtr& t) {
    // A trial number can select several groups, since its sub-trials share it. That is also why
    // the group's id carries both numbers, as in trial-7-1 and trial-7-2.
    if (options.trial && *options.trial != t->trial_id) return;
    found = true;
    const std::string what = format("trial {} (sub-trial {}) of {}", t->trial_id, t->sub_trial_num, dir);
    out += format("  <traceGroup xml:id=\"trial-{}-{}\">\n", t->trial_id, t->sub_trial_num);
    annotate(out, "    ", "trial_id", std::to_string(t->trial_id), what);
    annotate(out, "    ", "sub_trial_num", std::to_string(t->sub_trial_num), what);
    annotate(out, "    ", "target_id", t->target_id.to_string(), what);
    annotate(out, "    ", "target", t->stimulus.to_string(), what);
    annotate(out, "    ", "response", t->response, what);
    annotate(out, "    ", "rc", t->rc.to_string(), what);
    annotate(out, "    ", "time_in_session", t->time_in_session.to_string(), what);
    annotate(out, "    ", "date", t->date.to_string(), what);
    annotate(out, "    ", "time_in_day", t->time_in_day.to_string(), what);
    // The character whose group is open, 0 for none. Strokes numbered 1, 1, 0, 2 give a group with
    // two traces, a trace directly under the trial, then a second group. A number that comes back
    // after another one opens a new group.
    int open_char = 0;
    for (const auto& s : t->strokes) {
      if (s->char_num != open_char) {
        if (open_char != 0) out += "    </traceGroup>\n";
        open_char = s->char_num;
        if (open_char != 0) {
          out += "    <traceGroup>\n";
          // Stays empty when no character has this number or the character has no value; the
          // annotation is written all the same. With duplicates the last one wins.
          std::string letter;
          for (const auto& c : t->characters)
            if (c->char_num == open_char) letter = c->character.value_or("");
          annotate(out, "      ", "character", letter, what);
          annotate(out, "      ", "char_num", std::to_string(open_char), what);
        }
      }
      std::vector<PointView> points;
      points.reserve(s->trajectory.size());
      for (const auto& p : s->trajectory) points.push_back({p.x, p.y, p.z, p.t});
      // Here the stroke's own flag decides between pen down and pen up, not the pressure as in a
      // raw folder, and a stroke is never split.
      trace(out, open_char != 0 ? "      " : "    ", s->on_paper, points);
    }
    // The loop closes a group only when the number changes, so one still open after the last
    // stroke is closed here.
    if (open_char != 0) out += "    </traceGroup>\n";
    out += "  </traceGroup>\n";
    trial_done();
  });
}

}  // namespace

// Hands the document to write in consecutive pieces. An error in a later trial can come after
// earlier pieces have gone out, so a caller must be ready to discard an incomplete document.
void export_inkml(const std::string& dir, const InkmlExportOptions& options,
                  const std::function<void(std::string_view)>& write) {
  std::string out = header();
  const auto trial_done = [&] {
    // Checked between trials, so a piece is at least 1,048,576 bytes, except the last, and can
    // exceed that by a whole trial. Both export functions append to this same buffer.
    if (out.size() < (1u << 20)) return;
    write(out);
    out.clear();
  };
  bool found = false;
  codedsession::SessionFolder folder;
  try {
    folder = codedsession::open_session(dir);
  } catch (const InvalidValue& e) {
    throw Error(format("{} is neither a raw nor a coded session folder: {}", dir, e.what()));
  }
  if (folder.coded()) {
    export_coded(out, dir, options, found, trial_done);
  } else {
    // The whole session carries its targets copies, which hold targets that
    // no trial recorded, so that import gives the folder back.
    if (!options.trial)
      for (const auto& [name, type] : {std::pair{rawsession::original_targets_file_name, "targets_file_copy"},
                                        std::pair{rawsession::remaining_targets_file_name, "remaining_targets"},
                                        std::pair{rawsession::description_file_name, "session_description"}}) {
        const std::string path = files::join(dir, name);
        // A missing file is simply left out. One that is present must pass the checks in escaped:
        // a control character other than tab or line end, or invalid UTF-8, stops the whole
        // export.
        if (!files::is_regular_file(path)) continue;
        annotate(out, "  ", type, files::read_file(path), dir);
      }
    export_raw(out, dir, options, found, trial_done);
  }
  // trial_done runs only after a matching trial, so write has not been called yet when this error
  // is thrown.
  if (options.trial && !found) throw Error(format("No trial {} in {}", *options.trial, dir));
  out += "</ink>\n";
  write(out);
}

// Collects the pieces in memory; if the export throws, the caller gets no partial text.
std::string export_inkml(const std::string& dir, const InkmlExportOptions& options) {
  std::string document;
  export_inkml(dir, options, [&](std::string_view piece) { document += piece; });
  return document;
}

}  // namespace glyphora::interchange
