/*
 * Lets the coder edit the settings and keeps them in one record shared by the whole process. The
 * dialog is filled from that record and hands its entries back as plain texts by key, without
 * checking them. The screen function parses and checks those texts in turn, then either shows a
 * new dialog with a warning or stores them. List choices travel as their option texts, whose
 * positions stand for enum values.
 */
#include "coding/ui/settings.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "codedsession/folder.hpp"
#include "common/numformat.hpp"
#include "common/text.hpp"
#include "ui/prompts.hpp"

namespace glyphora::coding::ui {

// The position of a text is the number of its Proposal value: the constructor casts the value to
// an index and show_settings_screen casts the index back, so the two orders must change together.
const QStringList proposal_options = {"strokes and their overlap (default)", "the target's letters"};

// In the order of JoinConvention.
const QStringList join_options = {"by the letter", "at its foot", "at its top"};

const QStringList response_mandatory_options = {"Optional", "Mandatory only for correct trials",
                                                "Mandatory for correct and error trials"};

AppConfig& app_config() {
  static AppConfig config;
  return config;
}

// Assigns into the same object, so references obtained from app_config stay valid.
void reset_app_config() { app_config() = AppConfig(); }

// Learning as the coder goes, where the build can learn: how often, and the
// lab's other coded folders to learn from, one a line.
void SettingsDialog::add_learning_rows(QVBoxLayout* layout, const AppConfig& cfg) {
  auto* learn_row = new QHBoxLayout();
  layout->addLayout(learn_row);
  learn_ = new QCheckBox("Learn from this session's coding, after every");
  learn_->setObjectName("learn");
  learn_->setChecked(cfg.learn);
  learn_every_ = new QLineEdit(QString::number(cfg.learn_every));
  learn_every_->setObjectName("learn_every");
  learn_row->addWidget(learn_);
  learn_row->addWidget(learn_every_);
  learn_row->addWidget(new QLabel("accepted words (with the target's letters)"));
  auto* from_row = new QHBoxLayout();
  layout->addLayout(from_row);
  from_row->addWidget(new QLabel("and also from these coded folders (one a line):"));
  learn_from_ = new QPlainTextEdit();
  learn_from_->setObjectName("learn_from");
  learn_from_->setMaximumHeight(4 * learn_from_->fontMetrics().lineSpacing());
  QStringList from;
  for (const auto& f : cfg.learn_from) from << QString::fromStdString(f);
  learn_from_->setPlainText(from.join('\n'));
  from_row->addWidget(learn_from_);
  auto* add = new QPushButton("Add a folder...");
  add->setObjectName("learn_from_add");
  add->setAutoDefault(false);  // Enter still means OK
  connect(add, &QPushButton::clicked, this, [this] {
    const auto dir = glyphora::ui::prompter().existing_directory("A coded folder to learn from", "", this);
    if (!dir) return;
    // The chosen folder goes on a line of its own, and trimming first avoids a blank line before
    // it. Whether it is a coded session folder is checked only after OK.
    const QString text = learn_from_->toPlainText().trimmed();
    learn_from_->setPlainText(text.isEmpty() ? *dir : text + '\n' + *dir);
  });
  from_row->addWidget(add);
#ifndef GLYPHORA_WITH_LEARNING
  // get_values reads the box even when it is disabled, so it is unticked here to have learning
  // stored as off on OK.
  learn_->setChecked(false);
  learn_->setEnabled(false);
  learn_from_->setEnabled(false);
  add->setEnabled(false);
  learn_->setText("Learn from this session's coding (not in this build), after every");
#endif
}

SettingsDialog::SettingsDialog(QWidget* parent, bool show_cancel_button) : QDialog(parent) {
  setWindowTitle("Settings");
  setModal(true);
  const AppConfig& cfg = app_config();
  auto* layout = new QVBoxLayout(this);

  warning_ = new QLabel("");
  warning_->setObjectName("warning");
  warning_->setStyleSheet("color: red;");
  layout->addWidget(warning_);

  // Each row joins the dialog's layout at once, so widgets put into it become the dialog's
  // children and are deleted with it.
  auto row = [&]() {
    auto* r = new QHBoxLayout();
    layout->addLayout(r);
    return r;
  };
  // A row of a label and a list of choices, the given one chosen.
  auto choice_row = [&](const char* label, const char* name, const QStringList& options, int chosen) {
    auto* r = row();
    r->addWidget(new QLabel(label));
    auto* combo = new QComboBox();
    combo->setObjectName(name);
    combo->addItems(options);
    combo->setCurrentIndex(chosen);
    r->addWidget(combo);
    return combo;
  };
  response_ = choice_row("Typing in the participants' response is ", "response_mandatory", response_mandatory_options,
                         static_cast<int>(cfg.response_mandatory));
  proposal_ = choice_row("Propose the characters by ", "proposal", proposal_options, static_cast<int>(cfg.proposal));
  join_ = choice_row("With the target's letters, a letter begins inside a join ", "join", join_options,
                     static_cast<int>(cfg.join));

  add_learning_rows(layout, cfg);

  auto* r2 = row();
  r2->addWidget(new QLabel("Merge 2 strokes into one character if their horizontal overlap exceeds"));
  // The record holds a fraction and the field a percentage: 0.25 appears as 25, and is divided by
  // 100 again when stored.
  overlap_ = new QLineEdit(QString::fromStdString(numformat::fixed(100 * cfg.max_within_char_overlap, 1)));
  overlap_->setObjectName("max_within_char_overlap");
  r2->addWidget(overlap_);
  r2->addWidget(new QLabel("percent"));

  auto* r3 = row();
  r3->addWidget(new QLabel("Error codes (comma-separated list): "));
  QStringList codes;
  // Joined by bare commas because the check after OK allows no spaces.
  for (const auto& c : cfg.error_codes) codes << QString::fromStdString(c);
  error_codes_ = new QLineEdit(codes.join(","));
  error_codes_->setObjectName("error_codes");
  r3->addWidget(error_codes_);

  auto* r4 = row();
  r4->addWidget(new QLabel("The size of dots for plotting the trajectories: "));
  dot_size_ = new QComboBox();
  dot_size_->setObjectName("dot_radius");
  dot_size_->addItems({"1", "2", "3", "4", "5"});
  // A radius that is not in the list would leave the first entry, 1, chosen.
  dot_size_->setCurrentText(QString::number(cfg.dot_radius));
  r4->addWidget(dot_size_);
  show_lines_ = new QCheckBox("Join the dots of a stroke with thin lines (the order of writing)");
  show_lines_->setObjectName("show_lines");
  show_lines_->setChecked(cfg.show_lines);
  r4->addWidget(show_lines_);

  auto* r5 = row();
  auto* ok = new QPushButton("OK");
  ok->setObjectName("ok");
  ok->setDefault(true);
  // Accepting only closes the dialog; show_settings_screen reads and checks the entries
  // afterwards.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  r5->addWidget(ok);
  // Without the button, Escape or closing the window still rejects the dialog, which leaves the
  // settings as they are.
  if (show_cancel_button) {
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("cancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    r5->addWidget(cancel);
  }
}

// Entries are returned as typed, untrimmed, and tick boxes as yes or no. The keys equal the
// widgets' object names, and show_settings_screen looks the values up by them, so a renamed key
// has to change there too: a missing one reads as an empty text.
QMap<QString, QString> SettingsDialog::get_values() const {
  return {{"proposal", proposal_->currentText()},
          {"join", join_->currentText()},
          {"learn", learn_->isChecked() ? "yes" : "no"},
          {"learn_every", learn_every_->text()},
          {"learn_from", learn_from_->toPlainText()},
          {"response_mandatory", response_->currentText()},
          {"max_within_char_overlap", overlap_->text()},
          {"error_codes", error_codes_->text()},
          {"dot_radius", dot_size_->currentText()},
          {"show_lines", show_lines_->isChecked() ? "yes" : "no"}};
}

namespace {

// The first of the folders that is not a coded session folder.
std::optional<std::string> not_coded_folder(const std::vector<std::string>& dirs) {
  // Returns the folder itself so that the warning can name it; an empty list passes.
  for (const auto& dir : dirs)
    if (!codedsession::is_coded_session_folder(dir)) return dir;
  return std::nullopt;
}

}  // namespace

void SettingsDialog::set_warning(const QString& text) { warning_->setText(text); }

void show_settings_screen(bool show_cancel_button) {
  QString warning;
  // At least one code is needed: "A,B_c" passes, while an empty text, "A,,B" and "A, B" do not.
  static const QRegularExpression codes_rx("^[A-Za-z_]+(,[A-Za-z_]+)*$");
  for (;;) {
    // Each round builds a new dialog from the stored settings and shows the warning left by the
    // round before.
    SettingsDialog dialog(nullptr, show_cancel_button);
    dialog.set_warning(warning);
    if (glyphora::ui::prompter().exec_dialog(dialog) != QDialog::Accepted) return;
    const auto values = dialog.get_values();
    const std::string overlap_text = values["max_within_char_overlap"].toStdString();
    const auto overlap = numformat::parse_decimal(text::trim(overlap_text));
    if (!overlap) {
      warning = "Invalid \"Maximal overlap\" value";
      continue;
    }
    // Both limits are excluded, and the negated form would also reject a value that is not a
    // number.
    if (!(*overlap > 0 && *overlap < 100)) {
      warning = "Invalid \"Maximal overlap\" value (expecting a value between 0 and 100)";
      continue;
    }
    const auto every = numformat::parse_whole(text::trim(values["learn_every"].toStdString()));
    // The upper limit keeps the later cast to int within range.
    if (!every || *every < 1 || *every > 100000) {
      warning = "Invalid \"accepted words\" value (expecting a whole number from 1)";
      continue;
    }
    std::vector<std::string> learn_from;
    for (const QString& line : values["learn_from"].split('\n')) {
      const std::string whole = line.toStdString();
      const std::string dir(text::trim(whole));
      // Blank lines are skipped, so an empty field means no further folders.
      if (!dir.empty()) learn_from.push_back(dir);
    }
    if (const auto bad = not_coded_folder(learn_from)) {
      warning = QString("Invalid \"coded folders\" value: %1 (not a coded session folder)").arg(QString::fromStdString(*bad));
      continue;
    }
    const QString codes = values["error_codes"];
    if (!codes_rx.match(codes).hasMatch()) {
      warning = "Error codes must be a comma-separated list of letter codes, without spaces";
      continue;
    }
    // The checks all come before this point, so a rejected entry does not leave the record half
    // changed.
    AppConfig& cfg = app_config();
    // indexOf gives -1 for an unknown text; taking the maximum turns that into the first option.
    cfg.proposal = static_cast<Proposal>(std::max(0, static_cast<int>(proposal_options.indexOf(values["proposal"]))));
    cfg.join = static_cast<JoinConvention>(std::max(0, static_cast<int>(join_options.indexOf(values["join"]))));
    cfg.learn = values["learn"] == "yes";
    cfg.learn_every = static_cast<int>(*every);
    cfg.learn_from = std::move(learn_from);
    cfg.response_mandatory =
        static_cast<ResponseMandatory>(response_mandatory_options.indexOf(values["response_mandatory"]));
    cfg.max_within_char_overlap = *overlap / 100;
    cfg.error_codes.clear();
    // The pattern has ruled out empty codes, so the split yields none.
    for (const QString& c : codes.split(',')) cfg.error_codes.push_back(c.toStdString());
    cfg.dot_radius = values["dot_radius"].toInt();
    cfg.show_lines = values["show_lines"] == "yes";
    return;
  }
}

}  // namespace glyphora::coding::ui
