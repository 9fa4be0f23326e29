#include "app/qt/relay_window.h"

#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/qt/form_widgets.h"
#include "app/qt/services_qt.h"
#include "app/relay_control.h"
#include "app/relay_settings.h"
#include "app/settings_file.h"

namespace quellbo::app {

using platform::fromQString;
using platform::toQString;

namespace {

enum Column { kTime, kGroup, kSender, kDeal, kWhat, kColumns };

QPlainTextEdit* listEdit(const char* name, const char* hint) {
  auto* edit = new QPlainTextEdit;
  platform::wrapLongWordsAnywhere(*edit);
  edit->setObjectName(toQString(name));
  edit->setPlaceholderText(toQString(hint));
  edit->setTabChangesFocus(true);
  edit->setFixedHeight(64);
  return edit;
}

QString listText(const TextList& items) {
  QStringList lines;
  for (const Text& item : items) lines << toQString(item);
  return lines.join(QLatin1Char('\n'));
}

TextList listItems(const QPlainTextEdit* edit) {
  TextList items;
  for (const QString& line : edit->toPlainText().split(QLatin1Char('\n'))) {
    const QString item = line.trimmed();
    if (!item.isEmpty()) items.push_back(fromQString(item));
  }
  return items;
}

QSpinBox* numberEdit(const char* name, const char* suffix) {
  auto* spin = new QSpinBox;
  spin->setObjectName(toQString(name));
  spin->setRange(0, 999999);
  spin->setSuffix(toQString(suffix));
  return spin;
}

QLineEdit* lineEdit(const char* name, const char* hint) {
  auto* edit = new QLineEdit;
  edit->setObjectName(toQString(name));
  edit->setPlaceholderText(toQString(hint));
  return edit;
}

Text joinedNotes(const TextList& notes) {
  Text joined;
  for (const Text& note : notes) joined += (joined.empty() ? "" : "；") + note;
  return joined;
}

// A result ends with what happens next ("…；30秒后重试"), so one too long for
// its column loses its middle, never its end.
class MiddleElided : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideMiddle;
  }
};

}  // namespace

RelayWindow::RelayWindow(RelayWindowParts parts, QWidget* parent)
    : QWidget(parent), m_settingsPath(std::move(parts.settingsPath)), m_mainBoxes(std::move(parts.mainBoxes)) {
  setObjectName(QStringLiteral("RelayWindow"));
  setWindowTitle(toQString("转发设置"));
  if (!m_mainBoxes) m_mainBoxes = [](const char*) { return Text(); };
  setFont(platform::programFont());

  m_address = new QLineEdit;
  m_address->setObjectName(toQString("OneBot地址"));
  m_address->setPlaceholderText(QStringLiteral("ws://127.0.0.1:3001"));
  m_token = new QLineEdit;
  m_token->setObjectName(toQString("OneBot令牌"));
  m_sourceGroups = listEdit("采集群", "每行一个群号；空着用主窗口的采集QQ群号");
  m_senders = listEdit("发单人", "每行一个QQ号；空着用主窗口的采集发单号，都空则收全群");
  m_chatWindows = listEdit("微信群", "每行一个聊天窗口标题；空着用主窗口的微信群名");
  m_qqGroups = listEdit("QQ群", "每行一个群号，通过机器人发送");
  m_include = listEdit("包含", "每行一个词；只转发含其中之一的消息，空着全部转发");
  m_exclude = listEdit("排除", "每行一个词；含其中任何一个的消息不转发");
  m_interval = lineEdit("发送间隔", "秒数，或“3-8”在范围内随机");
  m_quietHours = lineEdit("免打扰", "如 23:00-07:00，此时段不发，之后按顺序补发");
  m_expireMinutes = numberEdit("过期分钟", " 分钟（0 为不过期）");
  m_duplicateMinutes = numberEdit("去重分钟", " 分钟（0 为不去重）");
  m_whenUnsupported = new QComboBox;
  m_whenUnsupported->setObjectName(toQString("不支持时"));
  m_whenUnsupported->addItem(toQString("原文"));
  m_whenUnsupported->addItem(toQString("跳过"));
  m_pictures = new QComboBox;
  m_pictures->setObjectName(toQString("图片"));
  m_pictures->addItem(toQString("带图"));
  m_pictures->addItem(toQString("不带图"));

  auto* form = new QFormLayout;
  form->addRow(toQString("OneBot地址"), m_address);
  form->addRow(toQString("OneBot令牌"), secretField(m_token));
  form->addRow(toQString("采集群"), m_sourceGroups);
  form->addRow(toQString("发单人"), m_senders);
  form->addRow(toQString("微信群"), m_chatWindows);
  form->addRow(toQString("QQ群"), m_qqGroups);
  form->addRow(toQString("包含"), m_include);
  form->addRow(toQString("排除"), m_exclude);
  form->addRow(toQString("发送间隔"), m_interval);
  form->addRow(toQString("免打扰"), m_quietHours);
  form->addRow(toQString("过期分钟"), m_expireMinutes);
  form->addRow(toQString("去重分钟"), m_duplicateMinutes);
  form->addRow(toQString("不支持时"), m_whenUnsupported);
  form->addRow(toQString("图片"), m_pictures);

  auto* saveButton = new QPushButton(toQString("保存"));
  saveButton->setObjectName(QStringLiteral("save"));
  m_saved = new QLabel;
  m_saved->setObjectName(QStringLiteral("saved"));
  m_saved->setWordWrap(true);
  connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
  auto* saveRow = new QHBoxLayout;
  saveRow->addWidget(saveButton);
  saveRow->addWidget(m_saved, 1);

  m_status = new QLabel;
  m_status->setObjectName(QStringLiteral("status"));

  m_log = new QTableWidget(0, kColumns);
  m_log->setObjectName(QStringLiteral("log"));
  m_log->setHorizontalHeaderLabels(
      {toQString("时间"), toQString("来源群"), toQString("发单人"), toQString("内容"), toQString("结果")});
  m_log->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_log->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_log->verticalHeader()->hide();
  m_log->horizontalHeader()->setSectionResizeMode(kDeal, QHeaderView::Stretch);
  m_log->horizontalHeader()->setSectionResizeMode(kWhat, QHeaderView::Stretch);
  m_log->setWordWrap(false);
  m_log->setItemDelegateForColumn(kWhat, new MiddleElided(m_log));

  auto* settings = new QVBoxLayout;
  settings->addLayout(form);
  settings->addLayout(saveRow);
  settings->addStretch();
  auto* right = new QVBoxLayout;
  right->addWidget(m_status);
  right->addWidget(m_log, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(settings);
  layout->addLayout(right, 1);
  resize(1100, 560);

  load();
  showStatus(parts.status);
  for (const auto& entry : parts.log) addLogEntry(entry);
}

void RelayWindow::open() {
  static QPointer<RelayWindow> current;
  if (current) {
    current->raise();
    current->activateWindow();
    return;
  }
  auto* window = new RelayWindow(
      {.settingsPath = settingsPath(),
       .log = relayLog(),
       .status = relayBotStatus(),
       .mainBoxes = [](const char* name) { return platform::readControlText(platform::Form::Main, name); }});
  window->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<RelayWindow> guarded(window);
  const int watch = watchRelay({.log =
                                    [guarded](const relay::LogEntry& entry) {
                                      if (guarded) guarded->addLogEntry(entry);
                                    },
                                .status =
                                    [guarded](const relay::BotStatus& status) {
                                      if (guarded) guarded->showStatus(status);
                                    }});
  connect(window, &QObject::destroyed, [watch] { unwatchRelay(watch); });
  current = window;
  window->show();
}

void RelayWindow::load() {
  const relay::RelayConfig config = loadRelayConfig(m_settingsPath);
  m_address->setText(toQString(config.oneBotAddress));
  m_token->setText(toQString(config.oneBotToken));
  platform::setWrappedText(*m_sourceGroups, listText(config.sourceGroups));
  platform::setWrappedText(*m_senders, listText(config.senders));
  platform::setWrappedText(*m_chatWindows, listText(config.chatWindows));
  platform::setWrappedText(*m_qqGroups, listText(config.qqGroups));
  const relay::RelayRules& rules = config.engine.rules;
  platform::setWrappedText(*m_include, listText(rules.include));
  platform::setWrappedText(*m_exclude, listText(rules.exclude));
  m_interval->setText(toQString(relay::sendIntervalText(
      {.minSeconds = config.engine.sendIntervalSeconds, .maxSeconds = rules.sendIntervalMaxSeconds})));
  m_quietHours->setText(toQString(relay::quietHoursText(rules.quiet)));
  m_expireMinutes->setValue(rules.expireMinutes);
  // What the file held that could not be used, and what is used instead.
  m_saved->setText(toQString(joinedNotes(config.notes)));
  m_duplicateMinutes->setValue(config.engine.duplicateMinutes);
  m_whenUnsupported->setCurrentIndex(config.engine.whenUnsupported == relay::WhenUnsupported::Skip ? 1 : 0);
  m_pictures->setCurrentIndex(config.engine.pictureMode == relay::PictureMode::TextOnly ? 1 : 0);
}

bool RelayWindow::save() {
  relay::RelayConfig config;
  config.oneBotAddress = fromQString(m_address->text().trimmed());
  config.oneBotToken = fromQString(m_token->text().trimmed());
  config.sourceGroups = listItems(m_sourceGroups);
  config.senders = listItems(m_senders);
  config.chatWindows = listItems(m_chatWindows);
  config.qqGroups = listItems(m_qqGroups);
  // A malformed value is not saved over what the file holds.
  const auto interval = relay::parseSendInterval(fromQString(m_interval->text()));
  const auto quiet = relay::parseQuietHours(fromQString(m_quietHours->text()));
  TextList notes;
  for (const Text& note : {interval.note, quiet.note}) {
    if (!note.empty()) notes.push_back(note);
  }
  if (!notes.empty()) {
    m_saved->setText(toQString("未保存：" + joinedNotes(notes)));
    return false;
  }
  // The lists as the relay will run them, the main window's boxes filled in.
  const Text loop = relayLoopProblem(withWindowDefaults(config, m_mainBoxes));
  if (!loop.empty()) {
    m_saved->setText(toQString("未保存：" + loop));
    platform::showMessage(loop, platform::MessageButtons::Ok, "转发设置：");
    return false;
  }
  relay::RelayRules& rules = config.engine.rules;
  rules.include = listItems(m_include);
  rules.exclude = listItems(m_exclude);
  config.engine.sendIntervalSeconds = interval.value.minSeconds;
  rules.sendIntervalMaxSeconds = interval.value.maxSeconds;
  rules.quiet = quiet.value;
  rules.expireMinutes = m_expireMinutes->value();
  config.engine.duplicateMinutes = m_duplicateMinutes->value();
  config.engine.whenUnsupported =
      m_whenUnsupported->currentIndex() == 1 ? relay::WhenUnsupported::Skip : relay::WhenUnsupported::PostOriginal;
  config.engine.pictureMode =
      m_pictures->currentIndex() == 1 ? relay::PictureMode::TextOnly : relay::PictureMode::WithPictures;
  const bool saved = saveRelayConfig(m_settingsPath, config);
  m_saved->setText(toQString(saved ? "已保存，下次开始发单时生效" : "保存失败：无法写入设置文件"));
  return saved;
}

QString RelayWindow::statusWords(const relay::BotStatus& status) {
  switch (status.state) {
    case relay::BotState::Connected:
      return toQString("机器人：已连接");
    case relay::BotState::Connecting:
      return toQString("机器人：连接中…");
    case relay::BotState::Disconnected:
      break;
  }
  Text words = "机器人：未连接";
  if (!status.lastError.empty()) words += "（" + status.lastError + "）";
  if (status.retryMs > 0) words += "，" + platform::toText(status.retryMs / 1000) + "秒后重连";
  return toQString(words);
}

void RelayWindow::showStatus(const relay::BotStatus& status) { m_status->setText(statusWords(status)); }

void RelayWindow::addLogEntry(const relay::LogEntry& entry) {
  if (m_log->rowCount() >= relay::RelayStore::kLogRows) m_log->removeRow(0);
  const int row = m_log->rowCount();
  m_log->insertRow(row);
  const Text what = entry.target.empty() ? entry.what : entry.target + " " + entry.what;
  const QString cells[kColumns] = {
      QDateTime::fromMSecsSinceEpoch(entry.atMs).toString(QStringLiteral("MM-dd HH:mm:ss")),
      toQString(entry.sourceGroup), toQString(entry.sender), toQString(entry.firstLine), toQString(what)};
  for (int column = 0; column < kColumns; ++column) {
    auto* item = new QTableWidgetItem(cells[column]);
    item->setToolTip(cells[column]);
    if (column == kWhat && relay::isTrouble(entry.kind)) item->setForeground(Qt::red);
    m_log->setItem(row, column, item);
  }
  m_log->scrollToBottom();
}

}  // namespace quellbo::app
