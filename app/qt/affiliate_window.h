#pragma once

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
  bool save();

 private:
  void load();

  Text m_settingsPath;
  std::vector<QLineEdit*> m_fields;  // in the order of the field table
  QComboBox* m_output = nullptr;
  QLabel* m_saved = nullptr;
};

}  // namespace quellbo::app
