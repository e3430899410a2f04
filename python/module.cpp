// The Python module's native part: a session opened once, its tidy tables
// handed to numpy column by column without copying, its kinematics computed
// from the sub-trials it holds, and the command line run in-process for the
// tables only the command line makes.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <exception>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>

#include "analysis/tidy.hpp"
#include "cli.hpp"
#include "coding/segment_table.hpp"
#include "coding/sub_trial.hpp"
#include "common/diagnostics.hpp"
#include "common/error.hpp"
#include "common/numformat.hpp"
#include "common/tasks.hpp"
#include "kinematics/glyphora_set.hpp"
#include "kinematics/table.hpp"
#include "rawsession/description.hpp"

namespace py = pybind11;
using namespace glyphora;

namespace {

// Text from the files or the folder's name as Python text: bytes that are
// not UTF-8 (a folder named in another encoding) kept as the os module
// keeps them, escaped, rather than failing the whole table.
py::str text_of(const std::string& s) {
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "surrogateescape");
  if (!o) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

py::list texts_of(const std::vector<std::string>& texts) {
  py::list out;
  for (const auto& t : texts) out.append(text_of(t));
  return out;
}

// A session folder and its sub-trials, read once.
class Session {
 public:
  Session(const std::string& path, const std::string& proposal, double overlap, const std::string& model) {
    const sessions::ProposalChoice choice = proposal_choice(proposal, overlap, model);
    // The loaders' notes never go to the process's standard output, mixed
    // into what the script prints: an error raises, a warning warns.
    std::ostringstream notes;
    {
      const diag::Redirect to(notes);
      session_ = analysis::open_tidy_session(path, 1, choice);
      // The trials are kept as read: the tables view their samples.
      analysis::for_each_sub_trial(session_, [&](const codedsession::CodedTrialPtr& t) { trials_.push_back(t); });
    }
    raise_or_warn(notes.str());
  }

  // The loaders' notes: errors raise (all of them, in one message), warnings warn.
  static void raise_or_warn(const std::string& notes) {
    std::istringstream lines(notes);
    std::string line, errors;
    std::vector<std::string> warnings;
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      if (line.rfind("ERROR", 0) == 0)
        errors += (errors.empty() ? "" : "\n") + line;
      else
        warnings.push_back(line);
    }
    if (!errors.empty()) throw InvalidValue(errors);
    const py::object warn = py::module_::import("warnings").attr("warn");
    for (const auto& w : warnings) warn(w);
  }

  static sessions::ProposalChoice proposal_choice(const std::string& proposal, double overlap,
                                                  const std::string& model) {
    const auto chosen = coding::proposal_named(proposal);
    if (!chosen) throw InvalidValue("proposal must be default or letters, got \"" + proposal + "\"");
    if (!(overlap > 0 && overlap < 1))
      throw InvalidValue("overlap must be a fraction between 0 and 1, got " + numformat::repr(overlap));
    return {*chosen, overlap, model};
  }

  const std::string& path() const { return session_.dir(); }
  bool coded() const { return session_.coded(); }
  std::string participant() const { return session_.participant(); }
  std::optional<double> units_per_mm_x() const { return session_.units_per_mm_x(); }
  std::optional<double> units_per_mm_y() const { return session_.units_per_mm_y(); }

  // A table's columns as (name, unit), without making it.
  py::list columns(const std::string& name) const {
    py::list out;
    const analysis::TidyBuilder builder = builder_for(session_, name);
    for (const auto& c : builder.columns()) out.append(py::make_tuple(c.name, c.unit));
    return out;
  }

  // Whole numbers in the narrowest of int32 and int64 that holds them
  // ("on_paper" of 0 and 1 as booleans), copied so that the wide vector goes;
  // a sample then takes 60 bytes, not 91.
  template <typename Wholes>
  static py::object narrow_wholes(const std::string& name, Wholes& v, const py::capsule& owner) {
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    const bool flags = name == "on_paper" && (v.empty() || (*lo >= 0 && *hi <= 1));
    const bool fits = v.empty() || (*lo >= std::numeric_limits<std::int32_t>::min() &&
                                    *hi <= std::numeric_limits<std::int32_t>::max());
    if (!flags && !fits) return py::array_t<std::int64_t>({v.size()}, {sizeof(std::int64_t)}, v.data(), owner);
    py::object out;
    if (flags) {
      py::array_t<bool> a(static_cast<py::ssize_t>(v.size()));
      std::transform(v.begin(), v.end(), a.mutable_data(), [](std::int64_t x) { return x != 0; });
      out = a;
    } else {
      py::array_t<std::int32_t> a(static_cast<py::ssize_t>(v.size()));
      std::transform(v.begin(), v.end(), a.mutable_data(), [](std::int64_t x) { return static_cast<std::int32_t>(x); });
      out = a;
    }
    Wholes().swap(v);
    return out;
  }

  // A text column's codes in as few bytes as its texts need.
  template <typename Code, typename Codes>
  static py::object codes_as(Codes& v) {
    py::array_t<Code> a(static_cast<py::ssize_t>(v.size()));
    std::transform(v.begin(), v.end(), a.mutable_data(), [](std::uint32_t x) { return static_cast<Code>(x); });
    Codes().swap(v);
    return a;
  }
  template <typename Codes>
  static py::object narrow_codes(Codes& v, std::size_t n_texts) {
    if (n_texts <= 256) return codes_as<std::uint8_t>(v);
    if (n_texts <= 65536) return codes_as<std::uint16_t>(v);
    return codes_as<std::uint32_t>(v);
  }

  // The columns of a table: name -> numpy array, or (codes, texts) for text.
  py::list table(const std::string& name) const { return table_of(session_, trials_, name); }

  // The same for the sub-trials given (all the session's, or one).
  static py::list table_of(const analysis::TidySession& session, const std::vector<codedsession::CodedTrialPtr>& trials,
                           const std::string& name) {
    analysis::TidyBuilder builder = builder_for(session, name);
    auto chunk = std::make_shared<analysis::TidyChunk>(builder.chunk());
    {
      py::gil_scoped_release unlocked;
      builder.add_all(session, trials, *chunk);
    }
    // The arrays view the chunk's vectors; the capsule keeps the chunk alive.
    auto* keep = new std::shared_ptr<analysis::TidyChunk>(chunk);
    py::capsule owner(keep, [](void* p) { delete static_cast<std::shared_ptr<analysis::TidyChunk>*>(p); });
    py::list out;
    const auto& columns = builder.columns();
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const std::size_t slot = builder.slot(c);
      py::object values;
      switch (columns[c].type) {
        case analysis::TidyColumn::Type::whole:
          values = narrow_wholes(columns[c].name, chunk->wholes[slot], owner);
          break;
        case analysis::TidyColumn::Type::number: {
          auto& v = chunk->numbers[slot];
          values = py::array_t<double>({v.size()}, {sizeof(double)}, v.data(), owner);
          break;
        }
        case analysis::TidyColumn::Type::text:
          values = py::make_tuple(narrow_codes(chunk->texts[slot], builder.texts().size()), texts_of(builder.texts()));
          break;
      }
      out.append(py::make_tuple(columns[c].name, columns[c].unit, values));
    }
    return out;
  }

  std::size_t n_sub_trials() const { return trials_.size(); }

  // The kinematics table of the sub-trials held, as (name, values) pairs:
  // whole numbers as int64 (float64 with NaN where a cell is missing),
  // measures as float64, identifiers that are text as lists of str. What
  // the command line would print beside the table is warned.
  // The segment table of the sub-trials held (one trial, or all): a coded
  // folder's coding, a raw folder's proposal as the Session was opened.
  py::list segment(const std::optional<long long>& trial) const {
    std::vector<std::int64_t> ids, chars, strokes, on_paper, points;
    std::vector<double> t_first, t_last, x_min, x_max;
    bool found = !trial;
    {
      py::gil_scoped_release unlocked;
      const auto& choice = session_.source.proposal();
      for (const auto& t : trials_) {
        if (t->samples().empty() || (trial && t->trial_id != *trial)) continue;
        found = true;
        const coding::Segmentation seg =
            session_.coded() ? coding::segmentation_of(*t)
                             : coding::propose(t->samples(), t->stimulus.to_string(), choice.proposal, choice.overlap,
                                               {session_.source.letters_model().get(), choice.join});
        coding::for_each_segment_row(t->trial_id, seg, [&](const coding::SegmentRow& r) {
          ids.push_back(r.trial_id);
          chars.push_back(r.char_num);
          strokes.push_back(static_cast<std::int64_t>(r.stroke_num));
          on_paper.push_back(r.on_paper ? 1 : 0);
          points.push_back(static_cast<std::int64_t>(r.n_points));
          t_first.push_back(r.t_first);
          t_last.push_back(r.t_last);
          x_min.push_back(r.x_min);
          x_max.push_back(r.x_max);
        });
      }
    }
    if (!found) throw InvalidValue("No trial " + std::to_string(*trial) + " in " + session_.dir());
    py::list out;
    const auto& names = coding::segment_columns;
    std::size_t k = 0;
    for (const auto* v : {&ids, &chars, &strokes, &on_paper, &points})
      out.append(py::make_tuple(names[k++], py::array_t<std::int64_t>(v->size(), v->data())));
    for (const auto* v : {&t_first, &t_last, &x_min, &x_max})
      out.append(py::make_tuple(names[k++], py::array_t<double>(v->size(), v->data())));
    return out;
  }

  py::list kinematics(const std::string& set, const std::string& level, const std::optional<std::string>& resolution,
                      const std::optional<std::string>& rc) const {
    kinematics::TableOptions options;
    if (set == "glyphora" || set == "bdalab")
      options.set = set == "bdalab" ? kinematics::MeasureSet::bdalab : kinematics::MeasureSet::glyphora;
    else
      throw InvalidValue("--set must be glyphora or bdalab, got \"" + set + "\"");
    if (level == "trial")
      options.level = kinematics::Level::trial;
    else if (level == "character")
      options.level = kinematics::Level::character;
    else if (level == "stroke")
      options.level = kinematics::Level::stroke;
    else
      throw InvalidValue("--level must be trial, character or stroke, got \"" + level + "\"");
    if (resolution) {
      options.lines_per_mm = kinematics::parse_resolution(*resolution);
      if (!options.lines_per_mm)
        throw InvalidValue("--resolution must be lines per millimetre (10) or per inch (2540lpi), got \"" +
                           *resolution + "\"");
    }
    options.rc = rc;
    kinematics::TableFolder folder{session_.dir(), session_.coded(), std::nullopt, {}};
    if (const auto& description = session_.description()) {
      folder.units_per_mm = rawsession::units_per_mm(*description);
      folder.participant = description->participant.id;
    }
    std::optional<kinematics::MeasuresTable> table;
    table.emplace(options, std::vector<kinematics::TableFolder>{folder});
    const std::vector<std::string> ids = table->id_columns();
    const std::vector<std::string> measures = table->measure_columns();
    std::vector<std::vector<std::string>> id_cells(ids.size());
    std::vector<std::vector<double>> values(measures.size());
    {
      py::gil_scoped_release unlocked;
      for (const auto& t : trials_)
        table->measure(0, *t, [&](const std::vector<std::string>& row_ids, const std::vector<double>& row) {
          for (std::size_t i = 0; i < ids.size(); ++i) id_cells[i].push_back(row_ids[i]);
          for (std::size_t i = 0; i < measures.size(); ++i) values[i].push_back(row[i]);
        });
    }
    py::list out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const auto& cells = id_cells[i];
      if (!kinematics::MeasuresTable::is_whole_id_column(ids[i])) {
        out.append(py::make_tuple(ids[i], texts_of(cells)));
        continue;
      }
      std::vector<double> numbers;
      for (const auto& c : cells)
        numbers.push_back(c.empty() ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(std::stoll(c)));
      out.append(py::make_tuple(ids[i], whole_or_numbers(numbers)));
    }
    for (std::size_t i = 0; i < measures.size(); ++i)
      out.append(
          py::make_tuple(measures[i], kinematics::is_count_column(measures[i])
                                          ? whole_or_numbers(values[i])
                                          : py::object(py::array_t<double>(values[i].size(), values[i].data()))));
    const py::object warn = py::module_::import("warnings").attr("warn");
    for (const auto& note : table->notes()) warn(note);
    for (const auto& w : table->warnings()) warn(w);
    return out;
  }

 private:
  static analysis::TidyBuilder builder_for(const analysis::TidySession& session, const std::string& name) {
    const auto which = analysis::tidy_table_named(name);
    if (!which) throw InvalidValue("table must be samples, strokes, characters or trials, got \"" + name + "\"");
    const bool with_mm = session.units_per_mm_x() && session.units_per_mm_y();
    return analysis::TidyBuilder(*which, with_mm, false, session.pen_columns);
  }

 public:

  // Whole numbers as int64, unless one is missing.
  static py::object whole_or_numbers(const std::vector<double>& v) {
    if (std::any_of(v.begin(), v.end(), [](double x) { return std::isnan(x); }))
      return py::array_t<double>(v.size(), v.data());
    py::array_t<std::int64_t> out(v.size());
    auto cells = out.mutable_unchecked<1>();
    for (std::size_t i = 0; i < v.size(); ++i) cells(static_cast<py::ssize_t>(i)) = static_cast<std::int64_t>(v[i]);
    return out;
  }

  analysis::TidySession session_;
  std::vector<codedsession::CodedTrialPtr> trials_;
};

// One sub-trial of a session read one at a time, and its tables.
class TrialView {
 public:
  TrialView(std::shared_ptr<const analysis::TidySession> session, codedsession::CodedTrialPtr trial)
      : session_(std::move(session)), trial_(std::move(trial)) {}
  long long trial_id() const { return trial_->trial_id; }
  int sub_trial_num() const { return trial_->sub_trial_num; }
  py::str target() const { return text_of(trial_->stimulus.to_string()); }
  py::str response() const { return text_of(trial_->response); }
  py::str rc() const { return text_of(trial_->rc.to_string()); }
  std::size_t n_samples() const { return trial_->samples().size(); }
  py::list table(const std::string& name) const { return Session::table_of(*session_, {trial_}, name); }

 private:
  std::shared_ptr<const analysis::TidySession> session_;
  codedsession::CodedTrialPtr trial_;
};

// A session's sub-trials one at a time, for a session larger than memory:
// the folder is read on a thread of its own a few sub-trials ahead of the
// loop, and nothing else of it is held. The loaders' errors raise at the end
// of the loop (after the sub-trials that were read), their warnings warn.
class TrialReader {
 public:
  TrialReader(const std::string& path, const std::string& proposal, double overlap, const std::string& model) {
    const sessions::ProposalChoice choice = Session::proposal_choice(proposal, overlap, model);
    session_ = std::make_shared<const analysis::TidySession>(analysis::open_tidy_session(path, 1, choice));
    ahead_.emplace(4, [this](const auto& give) {
      const diag::UseSinks sinks({&notes_, &notes_});
      analysis::for_each_sub_trial(*session_, [&](const codedsession::CodedTrialPtr& t) { give(Trial(t)); });
    });
  }
  TrialReader(const TrialReader&) = delete;
  TrialReader& operator=(const TrialReader&) = delete;
  ~TrialReader() {
    py::gil_scoped_release unlocked;
    ahead_.reset();
  }

  TrialView next() {
    std::optional<Trial> trial;
    {
      py::gil_scoped_release unlocked;
      trial = ahead_->next();
    }
    if (trial) return TrialView(session_, std::move(*trial));
    if (!ended_) {
      ended_ = true;
      if (ahead_->failure()) std::rethrow_exception(ahead_->failure());
      Session::raise_or_warn(notes_.str());
    }
    throw py::stop_iteration();
  }

 private:
  using Trial = codedsession::CodedTrialPtr;
  std::shared_ptr<const analysis::TidySession> session_;
  std::ostringstream notes_;
  bool ended_ = false;
  std::optional<tasks::ReadAhead<Trial>> ahead_;  // last: its thread uses the rest
};

// One command line, as the glyphora tool runs it: (exit code, output, errors).
py::tuple run(const std::vector<std::string>& args) {
  std::vector<std::string> all{"glyphora"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<const char*> argv;
  for (const auto& a : all) argv.push_back(a.c_str());
  std::ostringstream out, err;
  int code;
  {
    py::gil_scoped_release unlocked;
    code = cli::run(static_cast<int>(argv.size()), argv.data(), out, err);
  }
  return py::make_tuple(code, py::bytes(out.str()), py::bytes(err.str()));
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "Glyphora's native part; use the glyphora package";
  static py::exception<std::exception> error(m, "Error", PyExc_RuntimeError);
  // A message may name a path that is not UTF-8: escaped, never a second
  // failure while the first is reported.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const py::error_already_set&) {
      throw;  // Python's own, and pybind11's, go their way
    } catch (const py::builtin_exception&) {
      throw;
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& e) {
      const std::string what = e.what();
      PyObject* message = PyUnicode_DecodeUTF8(what.data(), static_cast<Py_ssize_t>(what.size()), "replace");
      PyErr_SetObject(error.ptr(), message);
      Py_XDECREF(message);
    }
  });
  py::class_<Session>(m, "Session")
      .def(py::init<const std::string&, const std::string&, double, const std::string&>(), py::arg("path"),
           py::arg("proposal") = "default", py::arg("overlap") = coding::default_max_within_char_overlap,
           py::arg("model") = std::string())
      .def_property_readonly("path", &Session::path)
      .def_property_readonly("coded", &Session::coded)
      .def_property_readonly("participant", &Session::participant)
      .def_property_readonly("units_per_mm_x", &Session::units_per_mm_x)
      .def_property_readonly("units_per_mm_y", &Session::units_per_mm_y)
      .def_property_readonly("n_sub_trials", &Session::n_sub_trials)
      .def("columns", &Session::columns, py::arg("name"))
      .def("table", &Session::table, py::arg("name"))
      .def("segment", &Session::segment, py::arg("trial"))
      .def("kinematics", &Session::kinematics, py::arg("set"), py::arg("level"), py::arg("resolution"), py::arg("rc"));
  m.def("run", &run, py::arg("args"));
  py::class_<TrialView>(m, "SubTrial")
      .def_property_readonly("trial_id", &TrialView::trial_id)
      .def_property_readonly("sub_trial_num", &TrialView::sub_trial_num)
      .def_property_readonly("target", &TrialView::target)
      .def_property_readonly("response", &TrialView::response)
      .def_property_readonly("rc", &TrialView::rc)
      .def_property_readonly("n_samples", &TrialView::n_samples)
      .def("table", &TrialView::table, py::arg("name"));
  py::class_<TrialReader>(m, "TrialReader")
      .def(py::init<const std::string&, const std::string&, double, const std::string&>(), py::arg("path"),
           py::arg("proposal"), py::arg("overlap"), py::arg("model"))
      .def("__iter__", [](TrialReader& r) -> TrialReader& { return r; })
      .def("__next__", &TrialReader::next);
  m.attr("default_overlap") = coding::default_max_within_char_overlap;
}
