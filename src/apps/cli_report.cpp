// One self-contained HTML page on session folders: what they hold, the
// data-quality findings, a picture of every trial, distributions of the
// character measures and a table of the trials. Everything is inline (SVG,
// CSS and a small script for sorting and filtering), so the page opens
// anywhere without a network and prints as it shows.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "analysis/agreement.hpp"
#include "analysis/quality.hpp"
#include "analysis/report.hpp"
#include "commands.hpp"
#include "common/error.hpp"
#include "common/files.hpp"
#include "common/stats.hpp"
#include "common/strfmt.hpp"
#include "common/text.hpp"
#include "common/utils.hpp"
#include "pictures.hpp"
#include "rawsession/description.hpp"
#include "registry.hpp"
#include "render/trial_render.hpp"

namespace glyphora::cli {

namespace {

std::string esc(std::string_view s) { return text::markup_escaped(s); }

// A number as a reader wants it: `digits` significant digits, no exponent
// for everyday sizes; missing values are empty.
std::string num(double v, int digits = 3) {
  if (!std::isfinite(v)) return {};
  char buf[64];
  const double a = std::fabs(v);
  if (a != 0 && (a >= 1e7 || a < 1e-4))
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  else {
    const int before = a < 1 ? 1 : static_cast<int>(std::floor(std::log10(a))) + 1;
    std::snprintf(buf, sizeof buf, "%.*f", std::max(0, digits - before), v);
  }
  return buf;
}

// A bar chart of counts as inline SVG, with the range under it.
std::string bars_svg(const std::vector<std::size_t>& counts, const std::string& left, const std::string& right,
                     const std::string& label) {
  constexpr double W = 320, H = 120, base = 100;
  const std::size_t most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
  std::string s = format(R"(<svg class="hist" viewBox="0 0 {} {}" role="img" aria-label="{}">)", W, H, esc(label));
  s += format(R"(<line x1="0" y1="{}" x2="{}" y2="{}" stroke="#555"/>)", base, W, base);
  const double bw = counts.empty() ? W : W / static_cast<double>(counts.size());
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] == 0) continue;
    const double h = most ? (base - 4) * static_cast<double>(counts[i]) / static_cast<double>(most) : 0;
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

std::string distribution_html(const analysis::Distribution& d) {
  std::string s = "<figure class=\"dist\"><figcaption><b>" + esc(d.title) + "</b>";
  if (d.n == 0) return s + " (no values)</figcaption></figure>";
  s += format(" &middot; n = {}, median {} {}</figcaption>", d.n, num(d.median), esc(d.unit));
  s += bars_svg(d.counts, num(d.lo), num(d.hi) + " " + d.unit, d.title);
  return s + "</figure>";
}

std::string anchor(std::size_t block, long long trial_id, int sub) {
  return format("trial-{}-{}-{}", block + 1, trial_id, sub);
}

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
  return start < 0 ? std::string() : std::string(doc.constData() + start, static_cast<std::size_t>(doc.size() - start));
}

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

std::string td_num(double v, int digits = 3) {
  return format(R"(<td class="n" data-v="{}">{}</td>)", std::isfinite(v) ? numformat::repr(v) : "", num(v, digits));
}
std::string td_count(std::size_t v) { return format(R"(<td class="n">{}</td>)", v); }
std::string td_text(const std::string& v) { return "<td>" + esc(v) + "</td>"; }

// Two coded folders of one raw session: how well they agree, the first as
// the reference. Nothing (and a note why) for folders of different sessions.
std::string agreement_html(const std::vector<PictureSession>& sessions, std::ostream& err) {
  auto coding = [](const PictureSession& s) {
    return agreement::coding_of(s.trials, s.dir, false, [&](const codedsession::CodedTrial& t) {
      return files::join(s.dir, t.traj_file_name.to_string());
    });
  };
  const agreement::Coding a = coding(sessions[0]), b = coding(sessions[1]);
  const agreement::Options options;
  agreement::Result r;
  try {
    r = agreement::compare(a, b, options);
  } catch (const InvalidValue& e) {
    err << "No agreement section: " << e.what() << '\n';
    return {};
  }
  std::string html = "<h2 id=\"agreement\">Agreement</h2>\n<table class=\"summary\">\n";
  for (const auto& [label, text] : agreement::summary_lines(r, a, b, options))
    html += "<tr><td>" + esc(label) + "</td><td>" + esc(text) + "</td></tr>\n";
  html += "</table>\n";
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
    if (p.filename().empty()) p = p.parent_path();
    std::string name = files::utf8_of(p.filename());
    if (name.empty() || name == "." || name == "..")
      name = files::utf8_of(std::filesystem::absolute(p).lexically_normal().filename());
    title += (i ? ", " : "") + name;
  }
  return title;
}

// Each sub-trial's picture with its caption; `drawn` hears each.
std::string pictures_html(const PictureSession& s, const analysis::SessionReport& m, std::size_t b,
                          const std::function<void()>& drawn) {
  std::string thumbs;
  for (const auto& row : m.trials) {
    const codedsession::CodedTrial& t = *row.trial;
    const std::string id = anchor(b, t.trial_id, t.sub_trial_num);
    std::string caption = format("<b>Trial {}</b>", t.trial_id);
    if (s.coded) caption += format(".{}", t.sub_trial_num);
    caption += " &middot; target <q>" + esc(t.stimulus.to_string()) + "</q>";
    if (!t.response.empty()) caption += " &middot; response <q>" + esc(t.response) + "</q>";
    if (const std::string rc = t.rc.to_string(); !rc.empty()) caption += " &middot; " + esc(rc);
    if (row.findings)
      caption +=
          format(R"( &middot; <span class="warn">{} finding{}</span>)", row.findings, row.findings == 1 ? "" : "s");
    thumbs += "<figure class=\"thumb\" id=\"" + id + "\">" + thumbnail_svg(t, s.coded) + "<figcaption>" + caption +
              "</figcaption></figure>\n";
    drawn();
  }

  return thumbs;
}

std::string summary_html(const PictureSession& s, const analysis::SessionReport& m) {
  const analysis::SessionQuality& q = m.quality;
  std::string html;
  html += "<h2>" + esc(s.dir) + "</h2>\n<table class=\"summary\">\n";
  html += "<tr><td>Folder</td><td>" + std::string(s.coded ? "coded session" : "raw session (proposed segmentation)") +
          "</td></tr>\n";
  if (!m.participant.empty()) html += "<tr><td>Participant</td><td>" + esc(m.participant) + "</td></tr>\n";
  html += "<tr><td>Units</td><td>" +
          (m.per_mm ? format("{} tablet units per mm (session description)", num(*m.per_mm))
                    : std::string("tablet units (no session description gives millimetres)")) +
          "</td></tr>\n";
  html += format("<tr><td>Trials</td><td>{}", m.n_trials);
  if (s.coded) html += format(" ({} sub-trials)", m.n_sub_trials);
  if (const auto& empty = m.empty_trial_ids; !empty.empty()) {
    html += format("; recorded without a sample, so not shown: {}", empty.size() == 1 ? "trial" : "trials");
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
  if (const auto& d = m.trial_durations; !d.empty())
    html += format("<tr><td>Trial durations</td><td>median {} s, shortest {} s, longest {} s</td></tr>\n",
                   num(stats::quantile(d, 0.5)), num(d.front()), num(d.back()));
  html += format("<tr><td>Characters</td><td>{}</td></tr>\n<tr><td>Samples</td><td>{}</td></tr>\n", m.n_characters,
                 m.n_samples);
  if (q.samples_per_second)
    html += format(
        "<tr><td>Sampling</td><td>{} samples/s (the mean interval, gaps over {} ms left out); {} by the "
        "median interval ({} ms); 5th&ndash;95th percentile {}&ndash;{} ms</td></tr>\n",
        q.rate_hz ? num(*q.rate_hz) : std::string("no"), num(q.gap_seconds * 1000), num(*q.samples_per_second),
        num(*q.median_interval * 1000), num(*q.p5_interval * 1000), num(*q.p95_interval * 1000));
  html += "</table>\n";
  if (!q.histogram.counts.empty()) {
    html += "<h3>Intervals between samples</h3>\n<figure class=\"dist\">";
    html += bars_svg(q.histogram.counts, "0 ms",
                     format("{} ms and longer",
                            num(q.histogram.bin_seconds * 1000 * static_cast<double>(q.histogram.counts.size() - 1))),
                     "Intervals between samples");
    html += "</figure>\n";
  }

  return html;
}

// One group per check, with its count; each list folds open on demand.
std::string findings_html(const analysis::SessionReport& m, std::size_t b) {
  const analysis::SessionQuality& q = m.quality;
  const auto& first_sub = m.first_sub;
  std::string html;
  html += format("<h3>Data quality: {} finding{}</h3>\n", q.findings.size(), q.findings.size() == 1 ? "" : "s");
  if (q.findings.empty()) {
    html += "<p class=\"ok\">No finding: the recording shows none of the checked defects.</p>\n";
  } else {
    std::vector<std::string> kinds;
    std::map<std::string, std::vector<const analysis::QualityFinding*>> by_kind;
    for (const auto& f : q.findings) {
      if (!by_kind.count(f.kind)) kinds.push_back(f.kind);
      by_kind[f.kind].push_back(&f);
    }
    for (const auto& kind : kinds) {
      const auto& list = by_kind[kind];
      html += format("<details class=\"findings\"><summary>{}: {}</summary>\n", esc(kind), list.size());
      html += "<table><thead><tr><th>Trial</th><th>Sample</th><th>Finding</th></tr></thead><tbody>\n";
      for (const auto* f : list) {
        const auto sub = first_sub.find(f->trial_id);
        const std::string link =
            sub == first_sub.end() ? std::to_string(f->trial_id)
                                   : format("<a href=\"#{}\">{}</a>", anchor(b, f->trial_id, sub->second), f->trial_id);
        html += "<tr><td>" + link + "</td><td class=\"n\">" + (f->sample ? std::to_string(*f->sample) : "") + "</td>" +
                td_text(f->message) + "</tr>\n";
      }
      html += "</tbody></table></details>\n";
    }
  }

  return html;
}

std::string trials_table_html(const PictureSession& s, const analysis::SessionReport& m, std::size_t b) {
  std::string html;
  const std::string table_id = format("trials-{}", b + 1);
  html += "<h3>Trials</h3>\n<input class=\"filter\" type=\"search\" placeholder=\"Filter the rows\" data-table=\"" +
          table_id + "\">\n";
  html += "<table class=\"sortable\" id=\"" + table_id + "\"><thead><tr><th>Trial</th>";
  if (s.coded) html += "<th>Sub-trial</th>";
  html += "<th>Target</th>";
  if (s.coded) html += "<th>Response</th>";
  html +=
      "<th>Result</th><th>Characters</th><th>Strokes</th><th>Duration (s)</th><th>Samples</th>"
      "<th>Mean speed (" +
      m.length_unit + "/s)</th><th>Pauses (s)</th><th>Findings</th></tr></thead><tbody>\n";
  for (const auto& r : m.trials) {
    const auto& t = *r.trial;
    html += format("<tr><td class=\"n\" data-v=\"{}\"><a href=\"#{}\">{}</a></td>", t.trial_id,
                   anchor(b, t.trial_id, t.sub_trial_num), t.trial_id);
    if (s.coded) html += td_count(static_cast<std::size_t>(t.sub_trial_num));
    html += td_text(t.stimulus.to_string());
    if (s.coded) html += td_text(t.response);
    html += td_text(t.rc.to_string()) + td_count(r.characters) + td_count(r.strokes) + td_num(r.duration) +
            td_count(r.samples) + td_num(r.speed_mean) + td_num(r.pause_total) + td_count(r.findings) + "</tr>\n";
  }
  html += "</tbody></table>\n";
  return html;
}

}  // namespace

int report(const ReportOptions& opt, std::ostream& /*out*/, std::ostream& err) {
  if (refuses_session_file(opt.output, opt.dirs, err)) return 2;
  std::vector<PictureSession> sessions;
  for (const auto& dir : opt.dirs) sessions.push_back(load_picture_session(dir, opt.progress, err, opt.proposal));

  const std::string title = report_title(opt.dirs);
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + esc(title) +
                     "</title>\n<style>" + style + "</style>\n</head>\n<body>\n";
  html += "<h1>" + esc(title) + "</h1>\n";
  if (sessions.size() == 2 && sessions[0].coded && sessions[1].coded) html += agreement_html(sessions, err);

  std::optional<utils::ProgressBar> bar;
  std::size_t total = 0, done = 0;
  for (const auto& s : sessions) total += s.trials.size();
  if (opt.progress && total > 0) bar.emplace(static_cast<double>(total), "Drawing: ", "", true, &err);

  for (std::size_t b = 0; b < sessions.size(); ++b) {
    const PictureSession& s = sessions[b];
    const analysis::SessionReport m = analysis::session_report(s.trials, s.coded, s.recording, s.empty_trial_ids,
                                                               rawsession::read_description(s.dir));
    const std::string pictures = pictures_html(s, m, b, [&] {
      if (bar) bar->progress(static_cast<double>(++done));
    });
    html += summary_html(s, m);
    html += findings_html(m, b);
    // Distributions.
    html += "<h3>Distributions</h3>\n<div class=\"dists\">\n";
    for (const auto& d : m.distributions) html += distribution_html(d);
    html += "</div>\n";

    // The trials as a table, then as pictures.
    html += trials_table_html(s, m, b);
    html += "<h3>Pictures</h3>\n<div class=\"thumbs\">\n" + pictures + "</div>\n";
  }
  html += std::string("<script>") + script + "</script>\n</body>\n</html>\n";
  // Written whole or not at all.
  files::write_output(opt.output, html);
  err << format("Wrote {}", opt.output) << '\n';
  return 0;
}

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
