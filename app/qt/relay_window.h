#pragma once

#include <QWidget>
#include <vector>

#include "app/conversion_settings.h"
#include "relay/relay_run.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTableWidget;

namespace quellbo::app {

struct RelayWindowParts {
  Text settingsPath;
  std::vector<relay::LogEntry> log;  // oldest first
  relay::BotStatus status;
  // The main window's boxes, which fill in the lists left empty; none when
  // not given.
  BoxReader mainBoxes = {};
};

// "转发设置": the relay's settings, the bot connection's state and the log
// of what became of each deal.
class RelayWindow : public QWidget {
  Q_OBJECT

 public:
  explicit RelayWindow(RelayWindowParts parts, QWidget* parent = nullptr);

  // Opens the window over the relay of this run, one at a time.
  static void open();

  void addLogEntry(const relay::LogEntry& entry);
  void showStatus(const relay::BotStatus& status);
  // Writes every field into the settings file; the next start uses them.
  bool save();

  // The connection state in words.
  static QString statusWords(const relay::BotStatus& status);

 private:
  void load();

  Text m_settingsPath;
  BoxReader m_mainBoxes;
  QLineEdit* m_address = nullptr;
  QLineEdit* m_token = nullptr;
  QPlainTextEdit* m_sourceGroups = nullptr;
  QPlainTextEdit* m_senders = nullptr;
  QPlainTextEdit* m_chatWindows = nullptr;
  QPlainTextEdit* m_qqGroups = nullptr;
  QPlainTextEdit* m_include = nullptr;
  QPlainTextEdit* m_exclude = nullptr;
  QLineEdit* m_interval = nullptr;
  QLineEdit* m_quietHours = nullptr;
  QSpinBox* m_expireMinutes = nullptr;
  QSpinBox* m_duplicateMinutes = nullptr;
  QComboBox* m_whenUnsupported = nullptr;
  QComboBox* m_pictures = nullptr;
  QLabel* m_saved = nullptr;
  QLabel* m_status = nullptr;
  QTableWidget* m_log = nullptr;
};

}  // namespace quellbo::app
