// One self-contained HTML page on session folders: what they hold, the
// data-quality findings, a picture of every trial, distributions of the
// character measures and a table of the trials. Everything is inline (SVG,
// CSS and a small script for sorting and filtering), so the page opens
// anywhere without a network and prints as it shows.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <unordered_map>

#include "analysis/agreement.hpp"
#include "analysis/quality.hpp"
#include "analysis/report.hpp"
#include "codedsession/folder.hpp"
#include "commands.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/stats.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"
#include "rawsession/description.hpp"
#include "registry.hpp"
#include "render/trial_render.hpp"

namespace glyphora::cli {

namespace {

// Text that comes from sessions, folder names or labels passes through here on its way into
// markup. It must happen once only, or "&" would show as "&amp;" on the page; bars_svg escapes its
// own labels, so its callers hand them over plain.
std::string esc(std::string_view s) { return text::markup_escaped(s); }

// A number as a reader wants it: `digits` significant digits, no exponent
// for everyday sizes; missing values are empty.
std::string num(double v, int digits = 3) {
  // NaN and infinity both count as missing.
  if (!std::isfinite(v)) return {};
  char buf[64];
  const double a = std::fabs(v);
  // Zero is kept out of the exponent form, and out of the logarithm below, which has no value for
  // it.
  if (a != 0 && (a >= 1e7 || a < 1e-4))
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  else {
    // Digits before the point are taken off the wanted digits to find the decimals: 12.345 has two
    // before it, so three digits leave one decimal and "12.3". For 1234 the difference is -1, and
    // the max makes it 0; printf would take a negative precision as none given and print six
    // decimals.
    const int before = a < 1 ? 1 : static_cast<int>(std::floor(std::log10(a))) + 1;
    std::snprintf(buf, sizeof buf, "%.*f", std::max(0, digits - before), v);
  }
  return buf;
}

// A bar chart of counts as inline SVG, with the range under it.
std::string bars_svg(const std::vector<std::size_t>& counts, const std::string& left, const std::string& right,
                     const std::string& label) {
  // The baseline lies at 100 of 120 units, which leaves the lowest 20 for the two range labels.
  constexpr double W = 320, H = 120, base = 100;
  // Tested for empty first, because max_element would then return the end iterator, which must not
  // be read.
  const std::size_t most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
  std::string s = format(R"(<svg class="hist" viewBox="0 0 {} {}" role="img" aria-label="{}">)", W, H, esc(label));
  s += format(R"(<line x1="0" y1="{}" x2="{}" y2="{}" stroke="#555"/>)", base, W, base);
  const double bw = counts.empty() ? W : W / static_cast<double>(counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] == 0) continue;
    // Bars are scaled to the largest count, which is 96 units high: counts of 2 and 4 give heights
    // 48 and 96. SVG's y grows downwards, so these bars start at y 52 and 4.
    const double h = most ? (base - 4) * static_cast<double>(counts[i]) / static_cast<double>(most) : 0;
    // Each bar gives up one unit as a gap to the next, but keeps at least 0.5: with 400 bins a
    // slot is 0.8 wide, and taking 1 off would make the width negative, which SVG does not allow.
    s += format(R"(<rect x="{}" y="{}" width="{}" height="{}" fill="#3b6ea5"><title>{}</title></rect>)",
                num(static_cast<double>(i) * bw, 4), num(base - h, 4), num(std::max(bw - 1, 0.5), 3), num(h, 4),
                counts[i]);
  }
  s += format(R"(<text x="0" y="116" class="axis">{}</text>)", esc(left));
  s += format(R"(<text x="{}" y="116" class="axis" text-anchor="end">{}</text>)", W, esc(right));
  s += format(R"(<text x="{}" y="12" class="axis" text-anchor="end">max {}</text>)", W, most);
  s += "</svg>";
  return s;
}

// A measure without values returns early with its tags closed, so median, range and bars are used
// only when there is something to show.
std::string distribution_html(const analysis::Distribution& d) {
  std::string s = "<figure class=\"dist\"><figcaption><b>" + esc(d.title) + "</b>";
  if (d.n == 0) return s + " (no values)</figcaption></figure>";
  s += format(" &middot; n = {}, median {} {}</figcaption>", d.n, num(d.median), esc(d.unit));
  s += bars_svg(d.counts, num(d.lo), num(d.hi) + " " + d.unit, d.title);
  return s + "</figure>";
}

// The one place where picture ids are made: the figures, the table rows and the findings all call
// it, and their links work only while they agree. The block number keeps equal trial numbers of
// two folders apart; trial 12, sub-trial 1 of the first folder is "trial-1-12-1".
std::string anchor(std::size_t block, long long trial_id, int sub) {
  return format("trial-{}-{}-{}", block + 1, trial_id, sub);
}

// The same drawing as the render command's, with margin, ink and labels set for a picture 260
// wide. No pause length is passed on, and no millimetre scale is set.
std::string thumbnail_svg(const codedsession::CodedTrial& trial, bool coded) {
  render::RenderOptions ro;
  ro.title = format("Trial {}", trial.trial_id) + (coded ? format(".{}", trial.sub_trial_num) : "");
  ro.width = 260;
  ro.margin = 8;
  ro.ink_width = 2;
  ro.label_size = 9;
  const QByteArray doc = render::trial_svg(coding::trial_picture(trial), ro);
  // Inline: the document without its XML declaration.
  const auto start = doc.indexOf("<svg");
  // An XML declaration may not stand in the middle of an HTML page, so the copy starts at the root
  // element. A document without one gives an empty string, and the figure keeps only its caption.
  return start < 0 ? std::string() : std::string(doc.constData() + start, static_cast<std::size_t>(doc.size() - start));
}

// The class names and data-dir values here are shared with the markup built below and with the
// script, so a change in one place needs the others. The :target rule outlines the picture a link
// has jumped to, and printing hides the filter box.
constexpr const char* style = R"(
body{font:14px/1.4 "DejaVu Sans",Arial,sans-serif;color:#1f2937;margin:24px;max-width:1200px}
h1{font-size:22px;margin:0 0 4px}h2{font-size:18px;border-bottom:2px solid #d1d5db;padding-bottom:2px;margin-top:28px}
h3{font-size:15px;margin:18px 0 6px}
table{border-collapse:collapse;font-size:13px}th,td{border:1px solid #d1d5db;padding:2px 6px;text-align:left}
th{background:#f3f4f6}table.sortable th{cursor:pointer}table.sortable th[data-dir=asc]::after{content:" \25B2"}
table.sortable th[data-dir=desc]::after{content:" \25BC"}td.n{text-align:right}
.summary td:first-child{font-weight:bold}
details.findings{margin:4px 0}details.findings summary{cursor:pointer;font-weight:bold}
.dists{display:flex;flex-wrap:wrap;gap:12px}.dist{margin:0;width:330px}.hist{width:320px;height:120px}
.axis{font-size:10px;fill:#4b5563}
.thumbs{display:flex;flex-wrap:wrap;gap:10px}.thumb{width:262px;margin:0;border:1px solid #d1d5db;padding:2px;
break-inside:avoid;page-break-inside:avoid}
.thumb svg{width:100%;height:auto;display:block}.thumb figcaption{font-size:12px;padding:2px}
.thumb:target{outline:3px solid #f59e0b}.warn{color:#b45309}.ok{color:#047857}
.filter{margin:6px 0;padding:3px 6px;width:260px}
@media print{body{margin:0}.filter{display:none}.thumb svg,.hist{-webkit-print-color-adjust:exact;print-color-adjust:exact}
h2{break-after:avoid}}
)";

// Sorting compares data-v where a cell has one and its text otherwise. Two numbers compare by
// value, a number goes before a non-number, and two non-numbers compare as text; descending order
// turns all of that round. A second click on a heading reverses the order, and a click on another
// starts it ascending. The filter hides rows without removing them, so sorting and filtering can
// be combined.
constexpr const char* script = R"(
for (const table of document.querySelectorAll('table.sortable')) {
  const heads = table.tHead.rows[0].cells;
  for (let i = 0; i < heads.length; ++i) heads[i].addEventListener('click', () => {
    const asc = heads[i].dataset.dir !== 'asc';
    for (const h of heads) delete h.dataset.dir;
    heads[i].dataset.dir = asc ? 'asc' : 'desc';
    const body = table.tBodies[0];
    const key = r => r.cells[i].dataset.v ?? r.cells[i].textContent;
    const rows = [...body.rows].sort((a, b) => {
      const x = key(a), y = key(b), nx = parseFloat(x), ny = parseFloat(y);
      const r = !isNaN(nx) && !isNaN(ny) ? nx - ny : (isNaN(nx) - isNaN(ny)) || x.localeCompare(y);
      return asc ? r : -r;
    });
    for (const r of rows) body.appendChild(r);
  });
}
for (const input of document.querySelectorAll('input.filter')) input.addEventListener('input', () => {
  const words = input.value.toLowerCase();
  for (const r of document.getElementById(input.dataset.table).tBodies[0].rows)
    r.hidden = words !== '' && !r.textContent.toLowerCase().includes(words);
});
)";

// The cell shows a rounded number but carries the full one in data-v, so rows that look equal
// still sort by their true values. A missing value has an empty data-v and sorts with the
// non-numbers.
std::string td_num(double v, int digits = 3) {
  return format(R"(<td class="n" data-v="{}">{}</td>)", std::isfinite(v) ? numformat::repr(v) : "", num(v, digits));
}
// Needs no data-v, as the digits shown are the whole value.
std::string td_count(std::size_t v) { return format(R"(<td class="n">{}</td>)", v); }
std::string td_text(const std::string& v) { return "<td>" + esc(v) + "</td>"; }

// Two coded folders of one raw session: how well they agree, the first as
// the reference. Nothing (and a note why) for folders of different sessions.
std::string agreement_html(const std::vector<sessions::SessionSource>& sources, std::ostream& err) {
  // The same options go to the comparison and to the summary lines, so that the lines describe the
  // comparison that was made.
  const agreement::Options options;
  std::string not_one_session;
  const agreement::Result r = compare_folders(sources[0], sources[1], false, options, false, err, &not_one_session);
  // Two coded folders of different sessions are no error for the report: the note goes to err and
  // the page is made without this section.
  if (!not_one_session.empty()) {
    err << "No agreement section: " << not_one_session << '\n';
    return {};
  }
  // What the summary names them by: the folders, both coded.
  const agreement::Coding a{sources[0].dir(), false, {}}, b{sources[1].dir(), false, {}};
  std::string html = "<h2 id=\"agreement\">Agreement</h2>\n<table class=\"summary\">\n";
  for (const auto& [label, text] : agreement::summary_lines(r, a, b, options))
    html += "<tr><td>" + esc(label) + "</td><td>" + esc(text) + "</td></tr>\n";
  html += "</table>\n";
  // Rows are the first folder's codes and columns the second's, in the same order, so agreement
  // lies on the diagonal. The confusion table must be as wide and as high as the list of codes.
  if (!r.codes.empty()) {
    html += "<h3>Result codes of the paired sub-trials</h3>\n<table><thead><tr><th>A \\ B</th>";
    for (const auto& c : r.codes) html += "<th>" + esc(c) + "</th>";
    html += "</tr></thead><tbody>\n";
    for (std::size_t i = 0; i < r.codes.size(); ++i) {
      html += "<tr><th>" + esc(r.codes[i]) + "</th>";
      for (std::size_t j = 0; j < r.codes.size(); ++j) html += td_count(r.confusion[i][j]);
      html += "</tr>\n";
    }
    html += "</tbody></table>\n";
  }
  return html;
}

// The page names the folders; their full paths head their own sections.
std::string report_title(const std::vector<std::string>& dirs) {
  std::string title = "Glyphora report: ";
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    std::filesystem::path p = files::fs_path(dirs[i]);
    // A path with a trailing slash has an empty file name: "data/s1/" is cut back to "data/s1",
    // which gives "s1".
    if (p.filename().empty()) p = p.parent_path();
    std::string name = files::utf8_of(p.filename());
    if (name.empty() || name == "." || name == "..")
      name = files::utf8_of(std::filesystem::absolute(p).lexically_normal().filename());
    title += (i ? ", " : "") + name;
  }
  return title;
}

// A sub-trial's picture with its caption.
std::string picture_html(bool coded, const analysis::ReportTrial& row, std::size_t b) {
  const codedsession::CodedTrial& t = *row.trial;
  // Gives the figure the id that the links in the table and the findings point to.
  const std::string id = anchor(b, t.trial_id, t.sub_trial_num);
  std::string caption = format("<b>Trial {}</b>", t.trial_id);
  if (coded) caption += format(".{}", t.sub_trial_num);
  caption += " &middot; target <q>" + esc(t.stimulus.to_string()) + "</q>";
  if (!t.response.empty()) caption += " &middot; response <q>" + esc(t.response) + "</q>";
  if (const std::string rc = t.rc.to_string(); !rc.empty()) caption += " &middot; " + esc(rc);
  // The note appears only when there are findings, and one finding is written without the plural
  // "s".
  if (row.findings)
    caption += format(R"( &middot; <span class="warn">{} finding{}</span>)", row.findings, row.findings == 1 ? "" : "s");
  return "<figure class=\"thumb\" id=\"" + id + "\">" + thumbnail_svg(t, coded) + "<figcaption>" + caption +
         "</figcaption></figure>\n";
}

// The first part of a session's section. It is built from the finished model, since the totals,
// result codes and durations are complete only after the last trial. Lines for a participant, for
// sub-trials and for sampling appear only where the model has them.
std::string summary_html(const std::string& dir, bool coded, const analysis::SessionReport& m) {
  const analysis::SessionQuality& q = m.quality;
  std::string html;
  html += "<h2>" + esc(dir) + "</h2>\n<table class=\"summary\">\n";
  html += "<tr><td>Folder</td><td>" + std::string(coded ? "coded session" : "raw session (proposed segmentation)") +
          "</td></tr>\n";
  if (!m.participant.empty()) html += "<tr><td>Participant</td><td>" + esc(m.participant) + "</td></tr>\n";
  html += "<tr><td>Units</td><td>" +
          (m.per_mm ? format("{} tablet units per mm (session description)", num(*m.per_mm))
                    : std::string("tablet units (no session description gives millimetres)")) +
          "</td></tr>\n";
  html += format("<tr><td>Trials</td><td>{}", m.n_trials);
  if (coded) html += format(" ({} sub-trials)", m.n_sub_trials);
  if (const auto& empty = m.empty_trial_ids; !empty.empty()) {
    html += format("; recorded without a sample, so not shown: {}", empty.size() == 1 ? "trial" : "trials");
    // Each number brings its own leading space, and a comma from the second on, so trials 4 and 7
    // read "trials 4, 7".
    for (std::size_t i = 0; i < empty.size(); ++i) html += format("{} {}", i ? "," : "", empty[i]);
  }
  html += "</td></tr>\n<tr><td>Result codes</td><td>";
  bool first = true;
  for (const auto& [code, n] : m.result_codes) {
    html += format("{}{}: {}", first ? "" : ", ", code.empty() ? "(none)" : esc(code), n);
    first = false;
  }
  if (m.result_codes.empty()) html += "none";
  html += "</td></tr>\n";
  // The shortest and longest are taken from the two ends, so the model's durations must be sorted
  // ascending; the test for empty guards both reads.
  if (const auto& d = m.trial_durations; !d.empty())
    html += format("<tr><td>Trial durations</td><td>median {} s, shortest {} s, longest {} s</td></tr>\n",
                   num(stats::quantile(d, 0.5)), num(d.front()), num(d.back()));
  html += format("<tr><td>Characters</td><td>{}</td></tr>\n<tr><td>Samples</td><td>{}</td></tr>\n", m.n_characters,
                 m.n_samples);
  // As in the validate command, this one value vouches for the median and the percentiles, which
  // are read without a test.
  if (q.samples_per_second)
    html += format(
        "<tr><td>Sampling</td><td>{} samples/s (the mean interval, gaps over {} ms left out); {} by the "
        "median interval ({} ms); 5th&ndash;95th percentile {}&ndash;{} ms</td></tr>\n",
        q.rate_hz ? num(*q.rate_hz) : std::string("no"), num(q.gap_seconds * 1000), num(*q.samples_per_second),
        num(*q.median_interval * 1000), num(*q.p5_interval * 1000), num(*q.p95_interval * 1000));
  html += "</table>\n";
  if (!q.histogram.counts.empty()) {
    html += "<h3>Intervals between samples</h3>\n<figure class=\"dist\">";
    // The last bin is open, so the right label names its lower edge: 51 bins of 1 ms give "50 ms
    // and longer". The test above for no bins also keeps the size less one from wrapping round.
    html += bars_svg(q.histogram.counts, "0 ms",
                     format("{} ms and longer",
                            num(q.histogram.bin_seconds * 1000 * static_cast<double>(q.histogram.counts.size() - 1))),
                     "Intervals between samples");
    html += "</figure>\n";
  }

  return html;
}

// One group per check, with its count; each list folds open on demand.
std::string findings_html(const analysis::SessionReport& m, std::size_t b,
                          const std::function<std::string(long long)>& page_of) {
  const analysis::SessionQuality& q = m.quality;
  const auto& first_sub = m.first_sub;
  std::string html;
  html += format("<h3>Data quality: {} finding{}</h3>\n", q.findings.size(), q.findings.size() == 1 ? "" : "s");
  if (q.findings.empty()) {
    html += "<p class=\"ok\">No finding: the recording shows none of the checked defects.</p>\n";
  } else {
    // The map would list the kinds alphabetically; this list keeps them in the order in which they
    // first appear.
    std::vector<std::string> kinds;
    std::map<std::string, std::vector<const analysis::QualityFinding*>> by_kind;
    for (const auto& f : q.findings) {
      // The test must come before the next line, where the subscript creates the entry.
      if (!by_kind.count(f.kind)) kinds.push_back(f.kind);
      // Pointers into the model's findings, which stay valid because the model is not changed
      // while the section is built.
      by_kind[f.kind].push_back(&f);
    }
    for (const auto& kind : kinds) {
      const auto& list = by_kind[kind];
      html += format("<details class=\"findings\"><summary>{}: {}</summary>\n", esc(kind), list.size());
      html += "<table><thead><tr><th>Trial</th><th>Sample</th><th>Finding</th></tr></thead><tbody>\n";
      for (const auto* f : list) {
        // A finding belongs to a whole trial, so its link goes to the first sub-trial's picture. A
        // trial that first_sub does not hold has no picture to go to and is shown as a plain
        // number.
        const auto sub = first_sub.find(f->trial_id);
        // page_of gives an empty string for pictures in the report's own page, which leaves
        // "#trial-1-12-1"; otherwise the page's path comes before the "#".
        const std::string link =
            sub == first_sub.end() ? std::to_string(f->trial_id)
                                   : format("<a href=\"{}#{}\">{}</a>", page_of(f->trial_id),
                                            anchor(b, f->trial_id, sub->second), f->trial_id);
        html += "<tr><td>" + link + "</td><td class=\"n\">" + (f->sample ? std::to_string(*f->sample) : "") + "</td>" +
                td_text(f->message) + "</tr>\n";
      }
      html += "</tbody></table></details>\n";
    }
  }

  return html;
}

// Opens the table and its body and leaves both open for the caller to close after the rows. The
// columns must match those of trials_table_row in number and order, including the two that only
// coded folders have. The filter box names the table by its id, which is how the script finds the
// rows.
std::string trials_table_head(bool coded, const analysis::SessionReport& m, const std::string& table_id) {
  std::string html;
  html += "<h3>Trials</h3>\n<input class=\"filter\" type=\"search\" placeholder=\"Filter the rows\" data-table=\"" +
          table_id + "\">\n";
  html += "<table class=\"sortable\" id=\"" + table_id + "\"><thead><tr><th>Trial</th>";
  if (coded) html += "<th>Sub-trial</th>";
  html += "<th>Target</th>";
  if (coded) html += "<th>Response</th>";
  html +=
      "<th>Result</th><th>Characters</th><th>Strokes</th><th>Duration (s)</th><th>Samples</th>"
      "<th>Mean speed (" +
      m.length_unit + "/s)</th><th>Pauses (s)</th><th>Findings</th></tr></thead><tbody>\n";
  return html;
}

// The link has no page in front of the anchor because a row and its picture are always put on the
// same page. The number's data-v lets the column sort as numbers.
std::string trials_table_row(bool coded, const analysis::ReportTrial& r, std::size_t b) {
  const auto& t = *r.trial;
  std::string html = format("<tr><td class=\"n\" data-v=\"{}\"><a href=\"#{}\">{}</a></td>", t.trial_id,
                            anchor(b, t.trial_id, t.sub_trial_num), t.trial_id);
  if (coded) html += td_count(static_cast<std::size_t>(t.sub_trial_num));
  html += td_text(t.stimulus.to_string());
  if (coded) html += td_text(t.response);
  html += td_text(t.rc.to_string()) + td_count(r.characters) + td_count(r.strokes) + td_num(r.duration) +
          td_count(r.samples) + td_num(r.speed_mean) + td_num(r.pause_total) + td_count(r.findings) + "</tr>\n";
  return html;
}

// A path as the part of a link that names a file: what is not plainly safe there is escaped.
std::string href_of(std::string_view path) {
  std::string out;
  // The bytes are taken as unsigned because isalnum must not be given a negative value, and so
  // that one byte makes two hex digits. A space becomes "%20" and the two UTF-8 bytes of "é"
  // become "%C3%A9", while slashes stay as they are.
  for (const unsigned char c : path) {
    if (std::isalnum(c) || std::string_view("-._~/").find(static_cast<char>(c)) != std::string_view::npos)
      out += static_cast<char>(c);
    else {
      // Room for the percent sign, two digits and the closing zero.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

// Opens a document that page_end must close. The report and each page beside it carry their own
// copy of the style and the script, so every page works when opened by itself.
std::string page_head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + esc(title) +
         "</title>\n<style>" + style + "</style>\n</head>\n<body>\n<h1>" + esc(title) + "</h1>\n";
}

// The script stands last in the body because it looks for its tables as soon as it runs.
std::string page_end() { return std::string("<script>") + script + "</script>\n</body>\n</html>\n"; }

// A session's rows and pictures: in the report's own page for a short
// session, on pages of their own beside it for a long one, so that no page
// (and no memory) grows with the session and the report opens at once.
class TrialPages {
 public:
  // A session of exactly 200 rows still stays in the report; 201 rows make two pages, of 200 and
  // of 1. The choice is made in the constructor, so the number of rows must be known before the
  // first is added.
  static constexpr std::size_t per_page = 200;

  // Nothing goes beside an open stream (standard output, a FIFO, a device):
  // its pages stay on it.
  TrialPages(const std::string& output, std::size_t b, bool coded, std::size_t n_rows, std::string title)
      : b_(b), coded_(coded), paged_(n_rows > per_page && !files::is_stream_output(output)), title_(std::move(title)) {
    // For "out/rep.html" the pages go to "out/rep_pages". That path is used for writing, while
    // links use only "rep_pages", relative to the report, so the report and its pages can be moved
    // together.
    const std::filesystem::path out = files::fs_path(output);
    const std::string stem = files::utf8_of(out.stem());
    folder_name_ = stem + "_pages";
    folder_ = files::utf8_of(out.parent_path() / files::fs_path(folder_name_));
    index_name_ = files::utf8_of(out.filename());
  }

  // Takes the rows in reading order and gathers table and pictures side by side. The model is
  // needed only for the head of a page that has become full.
  void add(const analysis::ReportTrial& row, const analysis::SessionReport& m) {
    // A full page is written when the next row arrives, not when its last row does, so 400 rows
    // make two pages and no empty third.
    if (paged_ && rows_ == per_page) write_page(m);
    if (rows_ == 0) first_ = row.trial->trial_id;
    last_ = row.trial->trial_id;
    // The number of pages already written is the index of the one being filled. try_emplace keeps
    // the first entry, so a trial whose sub-trials run over a page boundary links to the page
    // where it starts.
    if (paged_) page_of_.try_emplace(row.trial->trial_id, pages_.size());
    table_ += trials_table_row(coded_, row, b_);
    pictures_ += picture_html(coded_, row, b_);
    ++rows_;
  }

  // The file a trial's picture is in, as a link from the report's page (empty: that page).
  std::string link_of(long long trial_id) const {
    // Empty here means that the anchor lies in the report's page itself.
    if (!paged_) return {};
    const auto it = page_of_.find(trial_id);
    return it == page_of_.end() ? std::string() : href_of(folder_name_ + "/" + page_name(it->second));
  }

  // What goes in the report's page: the rows and pictures, or the list of pages.
  std::string finish(const analysis::SessionReport& m) {
    const std::string table_id = format("trials-{}", b_ + 1);
    if (!paged_)
      return trials_table_head(coded_, m, table_id) + table_ + "</tbody></table>\n" +
             "<h3>Pictures</h3>\n<div class=\"thumbs\">\n" + pictures_ + "</div>\n";
    // At this point the last page, full or not, is still only in memory.
    if (rows_ > 0) write_page(m);
    std::string html = format("<h3>Trials and pictures: {} pages of up to {}</h3>\n<ul class=\"pages\">\n",
                              pages_.size(), per_page);
    for (std::size_t k = 0; k < pages_.size(); ++k)
      html += format("<li><a href=\"{}\">Trials {} to {}</a></li>\n", href_of(folder_name_ + "/" + page_name(k)),
                     pages_[k].first, pages_[k].second);
    return html + "</ul>\n";
  }

 private:
  // Both numbers count from 1: the second page of the first session is "session-1-page-2.html".
  // The session number keeps the pages of several folders apart, as they share one folder.
  std::string page_name(std::size_t k) const { return format("session-{}-page-{}.html", b_ + 1, k + 1); }

  void write_page(const analysis::SessionReport& m) {
    const std::size_t k = pages_.size();
    std::error_code ec;
    // A folder that already exists is no error, so this can run for every page; other failures
    // come back in ec and are thrown with the folder's name.
    std::filesystem::create_directories(files::fs_path(folder_), ec);
    if (ec) throw Error(format("Cannot create folder {}: {}", folder_, ec.message()));
    const std::string title = format("{}: trials {} to {}", title_, first_, last_);
    std::string html = page_head(title);
    // The pages lie one folder below the report, hence the step up.
    html += "<p><a href=\"../" + href_of(index_name_) + "\">Back to the report</a></p>\n";
    html += trials_table_head(coded_, m, format("trials-{}", b_ + 1)) + table_ + "</tbody></table>\n";
    html += "<h3>Pictures</h3>\n<div class=\"thumbs\">\n" + pictures_ + "</div>\n" + page_end();
    files::write_output(files::join(folder_, page_name(k)), html);
    // Added only after the file is written. From here on the count of pages gives the next page
    // its number, and the cleared text and row count make room for it.
    pages_.emplace_back(first_, last_);
    table_.clear();
    pictures_.clear();
    rows_ = 0;
  }

  std::size_t b_;
  bool coded_, paged_;
  std::string title_, folder_, folder_name_, index_name_;
  // With pages these hold the current page only; without them, all rows of the session, of which
  // there are then at most 200.
  std::string table_, pictures_;
  std::size_t rows_ = 0;
  // The first and last trial numbers on the page being filled, used for its title and for its line
  // in the list of pages.
  long long first_ = 0, last_ = 0;
  std::vector<std::pair<long long, long long>> pages_;
  std::unordered_map<long long, std::size_t> page_of_;  // a trial's first page
};

// The first reading of a folder: its recording, each trial's samples (a coded
// folder's sub-trials of one trial joined in order of their numbers) held
// only until the trial is whole. The number of (sub-)trials with a picture.
std::size_t record_session(const sessions::SessionSource& source, analysis::SessionReportBuilder& builder,
                           bool progress, std::ostream& err) {
  // The count must equal the rows the second reading will add, because it decides whether a
  // session gets pages and how far the drawing bar runs.
  std::size_t rows = 0;
  LoadingBar bar(progress && !source.coded(), err);
  if (!source.coded()) {
    // In a raw folder each call brings a whole trial, so nothing has to be held back.
    source.for_each(
        [&](const codedsession::CodedTrialPtr& t) {
          // A raw trial recorded without a sample is no picture, but the
          // data-quality checks count it.
          if (t->samples().empty()) return builder.record_empty(t->trial_id);
          builder.record(t->trial_id, t->samples());
          ++rows;
        },
        bar.hear());
    return rows;
  }
  codedsession::WholeTrials whole(source.dir());
  // The samples of trials whose sub-trials have not all come yet, by trial number, each piece with
  // its sub-trial number.
  std::map<long long, std::vector<std::pair<int, std::vector<trajectory::TrajectoryPoint>>>> waiting;
  auto record_joined = [&](long long id, auto& subs) {
    // Sub-trials may be read in another order than their numbers, while the checks need the
    // trial's samples in one run. The stable sort leaves pieces of equal number in the order they
    // were read.
    std::stable_sort(subs.begin(), subs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<trajectory::TrajectoryPoint> points;
    for (const auto& [num, pts] : subs) points.insert(points.end(), pts.begin(), pts.end());
    builder.record(id, points);
  };
  source.for_each([&](const codedsession::CodedTrialPtr& t) {
    ++rows;
    // Asked for every sub-trial, before any decision about holding it, so that the count of what
    // is still to come stays right.
    const bool last = whole.completes(t->trial_id);
    const auto w = waiting.find(t->trial_id);
    // A trial whose only sub-trial is this one is recorded directly, without copying its samples.
    if (last && w == waiting.end()) return builder.record(t->trial_id, t->samples());
    auto& subs = waiting[t->trial_id];
    const auto samples = t->samples();
    // A copy is kept, so the sub-trial itself can be let go once this call returns.
    subs.emplace_back(t->sub_trial_num, std::vector<trajectory::TrajectoryPoint>(samples.begin(), samples.end()));
    if (last) {
      record_joined(t->trial_id, subs);
      // Frees the trial's samples at once; the reference subs must not be used after this.
      waiting.erase(t->trial_id);
    }
  });
  // Trials that were never marked complete are recorded at the end, in order of their numbers,
  // with the pieces that did arrive, so their samples still reach the checks.
  for (auto& [id, subs] : waiting) record_joined(id, subs);
  return rows;
}

}  // namespace

// Reads every folder once for its recording and once more for its trials, building the page as one
// string that is written at the end. Pages of long sessions are written along the way, so a
// failure later in the run can leave them without a new report.
int report(const ReportOptions& opt, std::ostream& /*out*/, std::ostream& err) {
  if (refuses_session_file(opt.output, opt.dirs, err)) return 2;
  std::vector<sessions::SessionSource> sources;
  // All folders are opened before any page is written.
  for (const auto& dir : opt.dirs) sources.push_back(sessions::SessionSource::open(dir, opt.proposal));

  const std::string title = report_title(opt.dirs);
  std::string html = page_head(title);
  // Agreement needs exactly two folders, both coded; other selections simply get no such section.
  if (sources.size() == 2 && sources[0].coded() && sources[1].coded()) html += agreement_html(sources, err);

  // Each folder is read twice, holding a (sub-)trial at a time: its
  // recording first, for the findings every row shows, then its trials.
  std::vector<analysis::SessionReportBuilder> builders;
  std::vector<std::size_t> rows;
  std::size_t total = 0, done = 0;
  for (const auto& source : sources) {
    builders.emplace_back(source.coded(), source.description());
    // The builder is reached through back() and no reference is kept, because the vector may move
    // its elements while it grows. The second loop takes references once it has stopped growing.
    rows.push_back(record_session(source, builders.back(), opt.progress, err));
    total += rows.back();
  }
  std::optional<utils::ProgressBar> bar;
  // With nothing to draw there is no bar, so its total is never zero.
  if (opt.progress && total > 0) bar.emplace(static_cast<double>(total), "Drawing: ", "", true, &err);

  for (std::size_t b = 0; b < sources.size(); ++b) {
    const sessions::SessionSource& source = sources[b];
    analysis::SessionReportBuilder& builder = builders[b];
    TrialPages pages(opt.output, b, source.coded(), rows[b], title);
    analysis::SessionReport model;  // the rows' page heads need only its units
    model.length_unit = source.description() && rawsession::units_per_mm(*source.description()) ? "mm" : "units";
    source.for_each([&](const codedsession::CodedTrialPtr& t) {
      // The same test as in record_session, so that the rows added here match the number counted
      // there.
      if (!source.coded() && t->samples().empty()) return;
      // The builder turns the trial into a row, with its count of findings, so the first reading
      // of this folder must already be over.
      pages.add(builder.add(*t), model);
      if (bar) bar->progress(static_cast<double>(++done));
    });
    const analysis::SessionReport m = builder.finish();
    html += summary_html(source.dir(), source.coded(), m);
    // This can come before pages.finish: the links need only the map that add has filled, and a
    // page's name is fixed before the page is written.
    html += findings_html(m, b, [&](long long id) { return pages.link_of(id); });
    html += "<h3>Distributions</h3>\n<div class=\"dists\">\n";
    for (const auto& d : m.distributions) html += distribution_html(d);
    html += "</div>\n";
    // The trials as a table, then as pictures.
    html += pages.finish(m);
  }
  html += page_end();
  // Written whole or not at all, after the pages it links to.
  files::write_output(opt.output, html);
  err << format("Wrote {}", opt.output) << '\n';
  return 0;
}

// DIR takes one folder or more; their order sets the order of the sections and, with two coded
// folders, which one is the reference.
void add_report(CLI::App& app, CommandTable& table) {
  auto opt = std::make_shared<ReportOptions>();
  auto* cmd = app.add_subcommand(
      "report",
      "Write one self-contained HTML page on session folders: summary, data-quality findings, a picture of "
      "every trial, distributions of the character measures and, for coded folders, the trials");
  cmd->add_option("DIR", opt->dirs, "Raw or coded session folders")->required();
  cmd->add_option("-o,--output", opt->output, "The HTML file to write")->required();
  add_proposal_options(cmd, opt->proposal);
  table.add(cmd, [opt](const CommandContext& c) {
    opt->progress = c.progress;
    return report(*opt, c.out, c.err);
  });
}

}  // namespace glyphora::cli
