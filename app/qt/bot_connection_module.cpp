#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QObject>
#include <QTimer>
#include <map>

#include "platform/qt/qt_text.h"
#include "platform/shared_library.h"
#include "relay/onebot/qt/bot_connection_qt.h"

namespace quellbo::relay {

using platform::fromQString;
using platform::moduleFileName;
using platform::toQString;

namespace {

using Factory = BotConnection* (*)();

// What stands in for the connection when the module cannot load: the relay
// shows the reason and tries again later, as after any failed attempt.
class UnavailableBotConnection : public BotConnection {
 public:
  explicit UnavailableBotConnection(Text reason) : m_reason(std::move(reason)) {}

  void setHandlers(BotHandlers handlers) override { m_handlers = std::move(handlers); }

  void open(const BotAddress&) override {
    // Reported from the event loop, as every outcome of a real attempt is.
    QTimer::singleShot(0, &m_context, [this, attempt = ++m_attempt] {
      if (attempt == m_attempt && m_handlers.disconnected) m_handlers.disconnected(m_reason);
    });
  }

  // Drops an outcome not yet reported.
  void close() override { ++m_attempt; }

  bool send(std::string) override { return false; }

 private:
  Text m_reason;
  BotHandlers m_handlers;
  int m_attempt = 0;
  QObject m_context;
};

// Loaded once per file and kept to the end: connections may live as long as
// the program.
Factory loadFactory(const QString& file, QString& error) {
  static std::map<QString, Factory> loaded;
  if (const auto it = loaded.find(file); it != loaded.end()) return it->second;
  auto* library = new QLibrary(file);
  const auto factory = reinterpret_cast<Factory>(library->resolve("quellboCreateBotConnection"));
  if (factory == nullptr) {
    error = library->errorString();
    delete library;
    return nullptr;
  }
  loaded[file] = factory;
  return factory;
}

}  // namespace

std::unique_ptr<BotConnection> createQtBotConnection(const QStringList& folders) {
  QString error;
  const Text moduleFile = moduleFileName(kBotModuleName);
  for (const QString& folder : folders) {
    const QString file = QDir(folder).filePath(toQString(moduleFile));
    if (!QFileInfo::exists(file)) continue;
    if (const Factory factory = loadFactory(file, error)) return std::unique_ptr<BotConnection>(factory());
  }
  const Text where = fromQString(folders.join(QStringLiteral("、")));
  return std::make_unique<UnavailableBotConnection>(
      error.isEmpty() ? "无法连接：找不到机器人连接模块 " + moduleFile + "（在 " + where + " 中）"
                      : "无法连接：机器人连接模块无法加载：" + fromQString(error));
}

std::unique_ptr<BotConnection> createQtBotConnection() {
  const QString program = QCoreApplication::applicationDirPath();
  // Beside the program in its folder; the package keeps it among the
  // libraries.
  return createQtBotConnection({program, QDir(program).filePath(QStringLiteral(QUELLBO_INSTALLED_MODULE_DIR))});
}

}  // namespace quellbo::relay
