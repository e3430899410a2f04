#pragma once
// The coding settings: one process-wide record, reset to the defaults at
// every start, edited by the settings dialog.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMap>
#include <QString>
#include <QVBoxLayout>
#include <QStringList>
#include <string>
#include <vector>

#include "coding/coding_session.hpp"
#include "coding/segmentation.hpp"

namespace glyphora::coding::ui {

using coding::ResponseMandatory;

// Option texts, in the order of the values' numbers.
extern const QStringList response_mandatory_options;
extern const QStringList proposal_options;

// The settings of the coding session in progress.
using AppConfig = CodingSettings;

AppConfig& app_config();
// Back to the defaults (tests).
void reset_app_config();

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SettingsDialog(QWidget* parent = nullptr, bool show_cancel_button = true);
  // The texts now shown, by key.
  QMap<QString, QString> get_values() const;
  void set_warning(const QString& text);

  QComboBox* response_combo() const { return response_; }
  QComboBox* proposal_combo() const { return proposal_; }
  QLineEdit* overlap_field() const { return overlap_; }
  QLineEdit* error_codes_field() const { return error_codes_; }
  QComboBox* dot_size_combo() const { return dot_size_; }

 private:
  void add_learning_rows(QVBoxLayout* layout, const AppConfig& cfg);

  QLabel* warning_;
  QComboBox* proposal_;
  QComboBox* join_;
  QCheckBox* learn_;
  QLineEdit* learn_every_;
  QPlainTextEdit* learn_from_;
  QComboBox* response_;
  QLineEdit* overlap_;
  QLineEdit* error_codes_;
  QComboBox* dot_size_;
  QCheckBox* show_lines_;
};

// Shows the dialog until its entries are valid or it is left without
// acceptance; writes accepted values into app_config all at once.
void show_settings_screen(bool show_cancel_button = true);

}  // namespace glyphora::coding::ui
