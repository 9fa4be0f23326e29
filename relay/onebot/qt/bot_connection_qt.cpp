// The bot connection on Qt WebSockets, built as a module of its own: Qt
// Network and Qt WebSockets load when the relay first connects, not with the
// program.
#include "relay/onebot/qt/bot_connection_qt.h"

#include <QMetaMethod>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketProtocol>
#include <functional>

#include "platform/qt/qt_text.h"

namespace quellbo::relay {

using platform::fromQString;
using platform::toQString;

namespace {

// Bounds what one frame may cost us; the event parser ignores far smaller
// frames anyway. A bigger one closes the connection, which then reconnects.
constexpr quint64 kMaxFrameBytes = 16u << 20;

// QWebSocket (6.4) checks every text frame for UTF-8 in a frame reader it
// keeps as a child object, and closes the connection with 1007 on the first
// bad one, losing whatever the bot sends until the reconnect. It has no way
// to take text frames as raw bytes, so the reader's error signal is taken
// over: a frame that is not UTF-8 is skipped, every other error still
// closes as before.
constexpr const char* kReaderErrorSignal = "errorEncountered(QWebSocketProtocol::CloseCode,QString)";

class FrameReaderErrors : public QObject {
  Q_OBJECT

 public:
  std::function<void(QWebSocketProtocol::CloseCode, const QString&)> handler;

 public Q_SLOTS:
  void encountered(QWebSocketProtocol::CloseCode code, const QString& reason) {
    if (handler) handler(code, reason);
  }
};

class QtBotConnection : public BotConnection {
 public:
  QtBotConnection() {
    m_socket.setMaxAllowedIncomingMessageSize(kMaxFrameBytes);
    QObject::connect(&m_socket, &QWebSocket::connected, &m_socket, [this] { onConnected(); });
    QObject::connect(&m_socket, &QWebSocket::disconnected, &m_socket, [this] { onDisconnected(); });
    // Qt 6.4 names the signal error; later versions errorOccurred.
    QObject::connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &m_socket,
                     [this] { onError(); });
    QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket, [this](const QString& frame) {
      if (m_state == State::Open && m_handlers.received) m_handlers.received(frame.toUtf8().toStdString());
    });
    // OneBot speaks in text frames; a binary one is skipped and said.
    QObject::connect(&m_socket, &QWebSocket::binaryMessageReceived, &m_socket, [this](const QByteArray&) {
      if (m_state == State::Open && m_handlers.unreadable) m_handlers.unreadable("机器人发来二进制帧，已跳过");
    });
    m_readerErrors.handler = [this](QWebSocketProtocol::CloseCode code, const QString& reason) {
      readerError(code, reason);
    };
  }

  ~QtBotConnection() override {
    QObject::disconnect(&m_socket, nullptr, nullptr, nullptr);
    m_socket.abort();
  }

  void setHandlers(BotHandlers handlers) override { m_handlers = std::move(handlers); }

  void open(const BotAddress& address) override {
    close();
    ++m_attempt;
    m_state = State::Opening;
    m_error.clear();
    m_refusedWith = 0;
    // QUrl reads the scheme in any case, WS:// as ws://.
    const QUrl url(toQString(address.url));
    if (!url.isValid() || (url.scheme() != "ws" && url.scheme() != "wss")) {
      m_error = "地址不是 ws:// 或 wss:// 开头";
      // Reported from the event loop, as every other outcome is.
      QTimer::singleShot(0, &m_socket, [this, attempt = m_attempt] {
        if (attempt == m_attempt) report();
      });
      return;
    }
    QNetworkRequest request(url);
    if (!address.token.empty()) {
      request.setRawHeader("Authorization", QByteArray("Bearer ") + toQString(address.token).toUtf8());
    }
    m_socket.open(request);
    // Each open connects the reader's signals anew.
    takeOverReaderErrors();
  }

  void close() override {
    m_state = State::Idle;
    m_socket.abort();
  }

  bool send(std::string frame) override {
    if (m_state != State::Open) return false;
    // Text frames go as a QString: let the UTF-8 go before Qt makes its own
    // copies of it (the UTF-8 again, then a masked one in the socket's buffer).
    const QString text = QString::fromUtf8(frame.data(), static_cast<qsizetype>(frame.size()));
    std::string().swap(frame);
    m_socket.sendTextMessage(text);
    return true;
  }

 private:
  enum class State { Idle, Opening, Open };

  void takeOverReaderErrors() {
    const QByteArray signature = QMetaObject::normalizedSignature(kReaderErrorSignal);
    for (QObject* child : m_socket.findChildren<QObject*>(Qt::FindDirectChildrenOnly)) {
      const int index = child->metaObject()->indexOfSignal(signature.constData());
      if (index < 0) continue;
      const QMetaMethod signal = child->metaObject()->method(index);
      QObject::disconnect(child, signal, nullptr, QMetaMethod());
      const int slot = m_readerErrors.metaObject()->indexOfSlot(
          QMetaObject::normalizedSignature("encountered(QWebSocketProtocol::CloseCode,QString)").constData());
      QObject::connect(child, signal, &m_readerErrors, m_readerErrors.metaObject()->method(slot));
    }
  }

  void readerError(QWebSocketProtocol::CloseCode code, const QString& reason) {
    if (code != QWebSocketProtocol::CloseCodeWrongDatatype) {
      m_socket.close(code, reason);
      return;
    }
    if (m_state == State::Open && m_handlers.unreadable) {
      m_handlers.unreadable("机器人发来的帧不是有效的 UTF-8，已跳过");
    }
  }

  void onConnected() {
    if (m_state != State::Opening) return;
    m_state = State::Open;
    if (m_handlers.connected) m_handlers.connected();
  }

  void onError() {
    const QString words = m_socket.errorString();
    // QWebSocket (6.4) tells the status a bot refused the handshake with
    // only in its words: "Unhandled http status code: 401 (Unauthorized)".
    static const QRegularExpression kStatus(QStringLiteral("status code: (\\d{3})"));
    if (const QRegularExpressionMatch status = kStatus.match(words); m_state == State::Opening && status.hasMatch())
      m_refusedWith = status.captured(1).toInt();
    m_error = fromQString(words);
    // A failed attempt does not always end in a disconnected signal.
    QTimer::singleShot(0, &m_socket, [this, attempt = m_attempt] {
      if (attempt == m_attempt && m_socket.state() == QAbstractSocket::UnconnectedState) report();
    });
  }

  void onDisconnected() {
    if (m_error.empty() && !m_socket.closeReason().isEmpty()) m_error = fromQString(m_socket.closeReason());
    report();
  }

  // Tells the handler once per attempt that it is over.
  void report() {
    if (m_state == State::Idle) return;
    const bool wasOpen = m_state == State::Open;
    m_state = State::Idle;
    Text reason = wasOpen ? "连接断开" : "无法连接";
    if (!m_error.empty()) reason += "：" + m_error;
    if (!wasOpen && m_refusedWith != 0) {
      const Text status = "（HTTP " + platform::toText(m_refusedWith) + "）";
      const bool token = m_refusedWith == 401 || m_refusedWith == 403;
      reason = token ? "机器人拒绝了连接：OneBot令牌不对" + status : "机器人拒绝了连接" + status;
    }
    if (m_handlers.disconnected) m_handlers.disconnected(reason);
  }

  QWebSocket m_socket;
  FrameReaderErrors m_readerErrors;
  BotHandlers m_handlers;
  State m_state = State::Idle;
  Text m_error;
  // The status the bot refused the handshake with; 0 for none.
  int m_refusedWith = 0;
  // Tells a late check of an earlier attempt from the current one.
  int m_attempt = 0;
};

}  // namespace

}  // namespace quellbo::relay

extern "C" Q_DECL_EXPORT quellbo::relay::BotConnection* quellboCreateBotConnection() {
  return new quellbo::relay::QtBotConnection;
}

#include "bot_connection_qt.moc"
