#include "app/qt/helper_process_qt.h"

#include <QFileInfo>
#include <QProcess>

namespace quellbo::platform {

namespace {

// Only exec has to happen in this time; it fails fast when it fails.
constexpr int kStartLimitMs = 10000;

void setOwnerEnabled(QtServices& services, std::optional<Form> owner, bool enabled) {
  if (!owner) return;
  if (FormWindow* window = services.window(*owner)) window->setEnabled(enabled);
}

}  // namespace

QtHelperProcess::QtHelperProcess(QtServices& services) : m_services(services) {}

QtHelperProcess::~QtHelperProcess() {
  if (!m_process) return;
  // The helper does not outlive us; nothing it does now reaches us.
  m_process->disconnect();
  m_process->kill();
  m_process->waitForFinished(kStartLimitMs);
}

HelperStart QtHelperProcess::start(const HelperLaunch& launch, HelperEvents events) {
  if (isRunning()) return HelperStart::Failed;
  const QString program = toQString(launch.program);
  if (!QFileInfo(program).isFile()) return HelperStart::Missing;

  QStringList arguments;
  for (const Text& argument : launch.arguments) arguments << toQString(argument);
  if (FormWindow* owner = launch.owner ? m_services.window(*launch.owner) : nullptr) {
    arguments << QStringLiteral("--transient-for") << QString::number(owner->winId());
  }
  m_process = std::make_unique<QProcess>();
  // What it says on its error channel is diagnostics, ours too.
  m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] { readLines(); });
  m_process->start(program, arguments, QIODevice::ReadOnly);
  if (!m_process->waitForStarted(kStartLimitMs)) {
    m_process.reset();
    return HelperStart::Failed;
  }
  QObject::connect(m_process.get(), &QProcess::finished, [this] { finish(); });
  m_events = std::move(events);
  m_owner = launch.owner;
  m_skipping = false;
  setOwnerEnabled(m_services, m_owner, false);
  return HelperStart::Started;
}

bool QtHelperProcess::isRunning() { return m_process != nullptr; }

void QtHelperProcess::readLines() {
  while (m_process && (m_process->canReadLine() || m_process->bytesAvailable() > qint64(kMaxHelperLine))) {
    QByteArray line = m_process->readLine(qint64(kMaxHelperLine) + 1);
    const bool whole = line.endsWith('\n');
    const bool deliver = whole && !m_skipping;
    m_skipping = !whole;
    if (!deliver) continue;
    line.chop(1);
    if (line.endsWith('\r')) line.chop(1);
    if (m_events.line) m_events.line(line.toStdString());
  }
}

void QtHelperProcess::finish() {
  // A last line without its line break may be cut short, so it is not read.
  readLines();
  // Dropped once this signal is done with it.
  m_process.release()->deleteLater();
  setOwnerEnabled(m_services, m_owner, true);
  if (m_events.finished) m_events.finished();
}

}  // namespace quellbo::platform
