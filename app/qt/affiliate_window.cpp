#include "app/qt/affiliate_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <iterator>

#include "app/conversion_settings.h"
#include "app/qt/form_widgets.h"
#include "app/qt/services_qt.h"
#include "app/settings_file.h"

namespace quellbo::app {

using platform::fromQString;
using platform::toQString;

namespace {

enum class Echo { Plain, Secret };

// One line of the window: where it is stored, and which value it edits.
struct Field {
  const char* section;
  const char* key;
  Echo echo;
  const char* hint;
  Text& (*value)(convert::AffiliateAccounts&);
};

// clang-format off
constexpr Field kFields[] = {
  {kTaobaoSection, "AppKey", Echo::Plain, "淘宝开放平台应用的 App Key",
   [](convert::AffiliateAccounts& a) -> Text& { return a.taobao.appKey; }},
  {kTaobaoSection, "AppSecret", Echo::Secret, "应用的 App Secret",
   [](convert::AffiliateAccounts& a) -> Text& { return a.taobao.appSecret; }},
  {kTaobaoSection, "推广位", Echo::Plain, "完整的 pid，如 mm_123_456_789",
   [](convert::AffiliateAccounts& a) -> Text& { return a.taobao.pid; }},
  {kJdSection, "AppKey", Echo::Plain, "京东联盟应用的 AppKey",
   [](convert::AffiliateAccounts& a) -> Text& { return a.jd.appKey; }},
  {kJdSection, "AppSecret", Echo::Secret, "应用的 SecretKey",
   [](convert::AffiliateAccounts& a) -> Text& { return a.jd.appSecret; }},
  {kJdSection, "网站ID", Echo::Plain, "推广管理里的网站ID（siteId）",
   [](convert::AffiliateAccounts& a) -> Text& { return a.jd.siteId; }},
  {kJdSection, "推广位ID", Echo::Plain, "推广位ID（positionId）",
   [](convert::AffiliateAccounts& a) -> Text& { return a.jd.positionId; }},
  {kPddSection, "ClientId", Echo::Plain, "多多进宝应用的 client_id",
   [](convert::AffiliateAccounts& a) -> Text& { return a.pdd.clientId; }},
  {kPddSection, "ClientSecret", Echo::Secret, "应用的 client_secret",
   [](convert::AffiliateAccounts& a) -> Text& { return a.pdd.clientSecret; }},
  {kPddSection, "推广位", Echo::Plain, "推广位 pid，如 1234567_89012345",
   [](convert::AffiliateAccounts& a) -> Text& { return a.pdd.pid; }},
  {kServiceSection, "淘宝开放平台", Echo::Plain, "https://eco.taobao.com/router/rest",
   [](convert::AffiliateAccounts& a) -> Text& { return a.gateways.taobao; }},
  {kServiceSection, "京东开放平台", Echo::Plain, "https://api.jd.com/routerjson",
   [](convert::AffiliateAccounts& a) -> Text& { return a.gateways.jd; }},
  {kServiceSection, "多多进宝开放平台", Echo::Plain, "https://gw-api.pinduoduo.com/api/router",
   [](convert::AffiliateAccounts& a) -> Text& { return a.gateways.pdd; }},
};
// clang-format on

constexpr const char* kGroups[][2] = {
    {kTaobaoSection, "淘宝联盟"},
    {kJdSection, "京东联盟"},
    {kPddSection, "多多进宝"},
    {kServiceSection, "开放平台网关（一般不用改）"},
};

// The fields are named "section/key", so that a key of two sections stays one of each.
QString fieldName(const char* section, const char* key) { return toQString(Text(section) + "/" + key); }

}  // namespace

AffiliateWindow::AffiliateWindow(Text settingsPath, QWidget* parent)
    : QWidget(parent), m_settingsPath(std::move(settingsPath)) {
  setObjectName(QStringLiteral("AffiliateWindow"));
  setWindowTitle(toQString("联盟设置"));
  setFont(platform::programFont());

  m_fields.resize(std::size(kFields));
  auto* layout = new QVBoxLayout(this);
  auto* note =
      new QLabel(toQString("填了 AppKey（多多进宝为 ClientId）的平台，用它自己的开放接口转链；\n"
                           "没填的照旧：淘宝走转链接口，京东走京粉cookie，拼多多原样保留。"));
  note->setObjectName(QStringLiteral("note"));
  layout->addWidget(note);

  for (const auto& [section, title] : kGroups) {
    auto* group = new QGroupBox(toQString(title));
    group->setObjectName(toQString(section));
    auto* form = new QFormLayout(group);
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
      const Field& field = kFields[i];
      if (Text(field.section) != section) continue;
      auto* edit = new QLineEdit;
      edit->setObjectName(fieldName(field.section, field.key));
      edit->setPlaceholderText(toQString(field.hint));
      if (field.echo == Echo::Secret) {
        form->addRow(toQString(field.key), secretField(edit));
      } else {
        form->addRow(toQString(field.key), edit);
      }
      m_fields[i] = edit;
    }
    if (Text(section) == kTaobaoSection) {
      m_output = new QComboBox;
      m_output->setObjectName(fieldName(kTaobaoSection, "输出"));
      m_output->addItem(toQString("口令"));
      m_output->addItem(toQString("链接"));
      form->addRow(toQString("输出"), m_output);
    }
    layout->addWidget(group);
  }

  auto* saveButton = new QPushButton(toQString("保存"));
  saveButton->setObjectName(QStringLiteral("save"));
  m_saved = new QLabel;
  m_saved->setObjectName(QStringLiteral("saved"));
  m_saved->setWordWrap(true);
  connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
  // Leaves without saving, and without asking: that is what it is for.
  auto* cancelButton = new QPushButton(toQString("取消"));
  cancelButton->setObjectName(QStringLiteral("cancel"));
  connect(cancelButton, &QPushButton::clicked, this, [this] {
    load();
    close();
  });
  auto* saveRow = new QHBoxLayout;
  saveRow->addWidget(saveButton);
  saveRow->addWidget(cancelButton);
  saveRow->addWidget(m_saved, 1);
  layout->addLayout(saveRow);
  layout->addStretch();
  resize(520, sizeHint().height());

  load();
}

void AffiliateWindow::open() {
  static QPointer<AffiliateWindow> current;
  if (current) {
    current->raise();
    current->activateWindow();
    return;
  }
  auto* window = new AffiliateWindow(settingsPath());
  window->setAttribute(Qt::WA_DeleteOnClose);
  current = window;
  window->show();
}

void AffiliateWindow::load() {
  convert::AffiliateAccounts accounts = loadAffiliateAccounts(m_settingsPath);
  for (std::size_t i = 0; i < m_fields.size(); ++i) m_fields[i]->setText(toQString(kFields[i].value(accounts)));
  m_output->setCurrentIndex(accounts.taobao.output == convert::TaobaoOutput::Link ? 1 : 0);
  m_stored = shownValues();
}

QStringList AffiliateWindow::shownValues() const {
  QStringList values;
  for (const QLineEdit* field : m_fields) values << field->text();
  values << QString::number(m_output->currentIndex());
  return values;
}

bool AffiliateWindow::hasUnsavedEdits() const { return shownValues() != m_stored; }

bool AffiliateWindow::save() {
  convert::AffiliateAccounts accounts;
  for (std::size_t i = 0; i < m_fields.size(); ++i)
    kFields[i].value(accounts) = fromQString(m_fields[i]->text().trimmed());
  accounts.taobao.output = m_output->currentIndex() == 1 ? convert::TaobaoOutput::Link : convert::TaobaoOutput::Token;
  const TextList problems = accountProblems(accounts);
  if (!problems.empty()) {
    Text words = "未保存：";
    for (std::size_t i = 0; i < problems.size(); ++i) words += (i > 0 ? "；" : "") + problems[i];
    m_saved->setText(toQString(words));
    return false;
  }
  const bool saved = saveAffiliateAccounts(m_settingsPath, accounts);
  m_saved->setText(toQString(saved ? "已保存，下次转换时生效" : "保存失败：无法写入设置文件"));
  if (saved) m_stored = shownValues();
  return saved;
}

void AffiliateWindow::closeEvent(QCloseEvent* event) {
  if (!hasUnsavedEdits()) {
    event->accept();
    return;
  }
  QMessageBox ask(this);
  ask.setObjectName(QStringLiteral("unsaved"));
  ask.setWindowTitle(toQString("联盟设置"));
  ask.setText(toQString("联盟设置改过了，还没保存。要保存吗？"));
  QPushButton* saveButton = ask.addButton(toQString("保存"), QMessageBox::AcceptRole);
  QPushButton* discardButton = ask.addButton(toQString("放弃"), QMessageBox::DestructiveRole);
  ask.addButton(toQString("取消"), QMessageBox::RejectRole);
  ask.setDefaultButton(saveButton);
  ask.exec();
  // A save that was refused or failed keeps the window, with the reason under its button.
  const bool leave = ask.clickedButton() == discardButton || (ask.clickedButton() == saveButton && save());
  event->setAccepted(leave);
}

}  // namespace quellbo::app
