#pragma once

#include <QStringList>
#include <QWidget>
#include <vector>

#include "platform/text.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace quellbo::app {

// "联盟设置": the user's own apps at 淘宝联盟, 京东联盟 and 多多进宝, and the
// gateways of their open platforms.
class AffiliateWindow : public QWidget {
  Q_OBJECT

 public:
  explicit AffiliateWindow(Text settingsPath, QWidget* parent = nullptr);

  // Opens the window over the program's settings file, one at a time.
  static void open();

  // Writes every field into the settings file; the next conversion uses them.
  // Accounts with a missing or malformed id are not written: the window says
  // what is wrong.
  bool save();
  // Whether a field differs from what was last loaded or saved.
  bool hasUnsavedEdits() const;

 protected:
  // With unsaved edits, asks whether to save them, drop them, or stay.
  void closeEvent(QCloseEvent* event) override;

 private:
  void load();
  QStringList shownValues() const;

  Text m_settingsPath;
  QStringList m_stored;              // the fields as last loaded or saved, 输出 last
  std::vector<QLineEdit*> m_fields;  // in the order of the field table
  QComboBox* m_output = nullptr;
  QLabel* m_saved = nullptr;
};

}  // namespace quellbo::app
