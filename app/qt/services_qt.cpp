#include "app/qt/services_qt.h"

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGroupBox>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <iterator>
#include <string>

#include "platform/clock.h"
#include "platform/encodings.h"
#include "relay/onebot/qt/bot_connection_qt.h"

// Last: the X protocol's C names would clash with the Qt headers above.
#include <xcb/xproto.h>

namespace quellbo::platform {

// Whether whoever pastes has fetched the text we serve on the clipboard.
struct ClipboardWatch {
  bool fetched = false;
  bool readingOwn = false;  // our own reads do not count as a fetch
  // On X11 a fetch is another program's selection request. Qt serves it from
  // our data, but a read inside this program (a widget's paste) reads the
  // same data without one, so there a read counts only after a request.
  bool requestsOnly = false;
  bool requested = false;  // since the text was set
};

namespace {

// X11 hands the clipboard over on request, long after we set it; the request
// shows up here as a read of our data.
class WatchedMimeData : public QMimeData {
 public:
  explicit WatchedMimeData(std::shared_ptr<ClipboardWatch> watch) : m_watch(std::move(watch)) {}

 protected:
  QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
    if (!m_watch->readingOwn && (!m_watch->requestsOnly || m_watch->requested)) m_watch->fetched = true;
    return QMimeData::retrieveData(mimeType, type);
  }

 private:
  std::shared_ptr<ClipboardWatch> m_watch;
};

// Notes each X11 selection request before Qt answers it from our data.
class SelectionRequestWatch final : public QAbstractNativeEventFilter {
 public:
  explicit SelectionRequestWatch(std::shared_ptr<ClipboardWatch> watch) : m_watch(std::move(watch)) {}

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (eventType == "xcb_generic_event_t") {
      const auto* event = static_cast<const xcb_generic_event_t*>(message);
      if ((event->response_type & 0x7F) == XCB_SELECTION_REQUEST) m_watch->requested = true;
    }
    return false;
  }

 private:
  std::shared_ptr<ClipboardWatch> m_watch;
};

// The program's texts break lines with CR LF; Qt's widgets and the X11
// clipboard with LF.
QString toLfLines(QString text) { return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

QString toCrLfLines(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

// The property of a box that breaks dotted names, and the break it adds.
constexpr const char* kBreaksDottedNames = "quellboBreaksDottedNames";
constexpr char16_t kZeroWidthSpace = 0x200B;

bool breaksDottedNames(const QPlainTextEdit& edit) { return edit.property(kBreaksDottedNames).toBool(); }

bool isAsciiLetter(QChar c) { return c.unicode() < 0x80 && c.isLetter(); }
bool isAsciiLetterOrDigit(QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); }

QString withDotBreaks(const QString& text) {
  QString broken;
  broken.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    broken += text[i];
    // Before a letter only, so that a price such as 1.5 stays whole.
    if (text[i] == QLatin1Char('.') && i > 0 && i + 1 < text.size() && isAsciiLetterOrDigit(text[i - 1]) &&
        isAsciiLetter(text[i + 1]))
      broken += QChar(kZeroWidthSpace);
  }
  return broken;
}

// The raw document text keeps what toPlainText would change (no-break
// spaces); blocks are joined by paragraph separators.
QString plainEditText(const QPlainTextEdit& edit) {
  QString text = edit.document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  return breaksDottedNames(edit) ? withoutDotBreaks(text) : text;
}

struct ButtonAnswer {
  QMessageBox::StandardButton button;
  MessageAnswer answer;
  const char* caption;
};

constexpr ButtonAnswer kButtonAnswers[] = {
    {QMessageBox::Ok, MessageAnswer::Ok, "确定"},         {QMessageBox::Cancel, MessageAnswer::Cancel, "取消"},
    {QMessageBox::Abort, MessageAnswer::Abort, "中止"},   {QMessageBox::Retry, MessageAnswer::Retry, "重试"},
    {QMessageBox::Ignore, MessageAnswer::Ignore, "忽略"}, {QMessageBox::Yes, MessageAnswer::Yes, "是"},
    {QMessageBox::No, MessageAnswer::No, "否"},
};

QMessageBox::StandardButtons buttonSet(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok:
      break;
    case MessageButtons::OkCancel:
      return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::AbortRetryIgnore:
      return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case MessageButtons::YesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MessageButtons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::RetryCancel:
      return QMessageBox::Retry | QMessageBox::Cancel;
  }
  return QMessageBox::Ok;
}

// Qt breaks a word wider than its box, in the word-boundary mode, by measuring
// what is left of the word again for every line: a word of n characters costs
// n squared (a 1 MB cookie without blanks held the window for minutes). Past
// this length a box wraps anywhere, which costs n. Counting only blanks as
// boundaries errs on the side of wrapping anywhere.
constexpr qsizetype kLongestWordWrappedAtBoundaries = 1000;

// A blank that a line may break at; the no-break spaces join words.
bool breaksLine(QChar c) { return c.isSpace() && c != QChar::Nbsp && c.unicode() != 0x2007 && c.unicode() != 0x202F; }

bool hasLongWord(QStringView text) {
  qsizetype run = 0;
  for (const QChar c : text) {
    run = breaksLine(c) ? 0 : run + 1;
    if (run > kLongestWordWrappedAtBoundaries) return true;
  }
  return false;
}

bool hasLongWord(const QTextDocument& document) {
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    if (hasLongWord(block.text())) return true;
  }
  return false;
}

void setWrapMode(QPlainTextEdit& edit, bool longWord) {
  const QTextOption::WrapMode mode = longWord ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
  if (edit.wordWrapMode() != mode) edit.setWordWrapMode(mode);
}

}  // namespace

void wrapLongWordsAnywhere(QPlainTextEdit& edit) {
  QTextDocument* document = edit.document();
  // Edits announce themselves before the layout takes them up. Replacing the
  // whole text announces an empty box first, which keeps its mode, as the
  // text to come may need it.
  QObject::connect(document, &QTextDocument::contentsChange, &edit, [&edit, document] {
    if (!document->isEmpty()) setWrapMode(edit, hasLongWord(*document));
  });
  setWrapMode(edit, hasLongWord(*document));
}

void breakDottedNames(QPlainTextEdit& edit) { edit.setProperty(kBreaksDottedNames, true); }

QString withoutDotBreaks(QString text) {
  return text.replace(QStringLiteral(".") + QChar(kZeroWidthSpace), QStringLiteral("."));
}

void setWrappedText(QPlainTextEdit& edit, const QString& text) {
  // Replacing the whole text lays out its end before the change is announced,
  // so a long word needs the mode first. The other way round the mode waits
  // for the announcement: switched now, it would lay out the old text again.
  if (hasLongWord(text)) setWrapMode(edit, true);
  edit.setPlainText(text);
}

QFont programFont() {
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(12);
  // Hinting every first-drawn glyph of the form was the largest single cost
  // of showing the main window; at this size the glyphs read as well without.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// ---------------------------------------------------------------------------

namespace {
int g_handlerDepth = 0;
std::vector<QPointer<FormWindow>> g_closedDuringHandlers;
}  // namespace

FormWindow::FormWindow(Form form, QWidget* parent) : QWidget(parent), m_form(form) { setFont(programFont()); }

void FormWindow::runHandler(const std::function<void()>& handler) {
  ++g_handlerDepth;
  if (handler) handler();
  if (--g_handlerDepth > 0) return;
  // Posted from here the deletions run when the event loop has control again.
  std::vector<QPointer<FormWindow>> closed;
  closed.swap(g_closedDuringHandlers);
  for (const auto& w : closed) {
    if (w) w->deleteLater();
  }
}

void FormWindow::addControl(QWidget* control, const Text& kind) {
  if (control == nullptr) return;
  m_controls.push_back({control, kind});
}

TextList FormWindow::controlNames(const Text& kind) const {
  TextList names;
  for (const auto& c : m_controls) {
    if (c.widget && c.kind == kind) names.push_back(fromQString(c.widget->objectName()));
  }
  return names;
}

void FormWindow::navigate(const Text&) {}

void FormWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  // A second close while the first is still running must not store twice.
  if (m_closing) return;
  m_closing = true;
  runHandler([this] { destroying(); });
  if (g_handlerDepth > 0) {
    g_closedDuringHandlers.emplace_back(this);
    return;
  }
  deleteLater();
}

// ---------------------------------------------------------------------------

QtServices::QtServices() : m_clipboard(std::make_shared<ClipboardWatch>()) { QApplication::setFont(programFont()); }

QtServices::~QtServices() = default;

void QtServices::setWindowFactory(Form form, WindowFactory factory) { m_factories[form] = std::move(factory); }

void QtServices::showWindow(FormWindow* window, bool modal) {
  if (window == nullptr) return;
  m_windows[window->form()] = window;
  if (modal) window->setWindowModality(Qt::ApplicationModal);
  window->show();
  FormWindow::runHandler([window] { window->created(); });
}

FormWindow* QtServices::window(Form form) const {
  const auto it = m_windows.find(form);
  return it == m_windows.end() ? nullptr : it->second.data();
}

QWidget* QtServices::control(Form form, const Text& name) const {
  FormWindow* w = window(form);
  if (w == nullptr || name.empty()) return nullptr;
  return w->findChild<QWidget*>(toQString(name));
}

Text QtServices::readControlText(Form form, const Text& name) {
  QWidget* c = control(form, name);
  if (auto* edit = qobject_cast<QPlainTextEdit*>(c)) return fromQString(plainEditText(*edit));
  if (auto* edit = qobject_cast<QLineEdit*>(c)) return fromQString(edit->text());
  if (auto* label = qobject_cast<QLabel*>(c)) return fromQString(toCrLfLines(label->text()));
  if (auto* button = qobject_cast<QAbstractButton*>(c)) return fromQString(toCrLfLines(button->text()));
  if (auto* group = qobject_cast<QGroupBox*>(c)) return fromQString(group->title());
  return {};
}

void QtServices::writeControlText(Form form, const Text& name, const Text& text) {
  QWidget* c = control(form, name);
  const QString value = toQString(text);
  if (auto* edit = qobject_cast<QPlainTextEdit*>(c)) {
    return setWrappedText(*edit, breaksDottedNames(*edit) ? withDotBreaks(toLfLines(value)) : toLfLines(value));
  }
  if (auto* edit = qobject_cast<QLineEdit*>(c)) {
    edit->setText(value);
    edit->setCursorPosition(0);  // show the start, as after typing it in
    return;
  }
  if (auto* label = qobject_cast<QLabel*>(c)) return label->setText(toLfLines(value));
  if (auto* button = qobject_cast<QAbstractButton*>(c)) return button->setText(toLfLines(value));
  if (auto* group = qobject_cast<QGroupBox*>(c)) return group->setTitle(value);
}

TextList QtServices::findControls(Form form, const Text& kind) {
  FormWindow* w = window(form);
  return w == nullptr ? TextList{} : w->controlNames(kind);
}

void QtServices::setControlSize(Form form, const Text& name, Size size) {
  if (QWidget* c = control(form, name)) c->resize(size.width, size.height);
}

Size QtServices::clientSize(Form form) {
  FormWindow* w = window(form);
  if (w == nullptr) return {};
  return {w->width(), w->height()};
}

void QtServices::maximizeWindow(Form form) {
  if (FormWindow* w = window(form)) w->showMaximized();
}

MessageAnswer QtServices::showMessage(const Text& content, MessageButtons buttons, const Text& title) {
  QMessageBox box;
  box.setWindowTitle(toQString(title));
  // A deal text that looks like markup is still shown as it is.
  box.setTextFormat(Qt::PlainText);
  box.setText(toLfLines(toQString(content)));
  box.setWindowModality(Qt::ApplicationModal);
  box.setStandardButtons(buttonSet(buttons));
  for (const auto& b : kButtonAnswers) {
    if (QAbstractButton* button = box.button(b.button)) button->setText(toQString(b.caption));
  }
  box.exec();
  const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
  for (const auto& b : kButtonAnswers) {
    if (b.button == clicked) return b.answer;
  }
  // Closed without a button: what the box's escape stands for.
  return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
}

void QtServices::openWindow(Form form, bool modal) {
  if (FormWindow* w = window(form); w != nullptr && isWindowOpen(form)) {
    w->raise();
    w->activateWindow();
    return;
  }
  const auto it = m_factories.find(form);
  if (it == m_factories.end() || !it->second) return;
  showWindow(it->second(), modal);
}

void QtServices::closeWindow(Form form) {
  FormWindow* w = window(form);
  if (w == nullptr) return;
  // Queued, so the handler that asks finishes before the window goes.
  QMetaObject::invokeMethod(
      w, [w] { w->close(); }, Qt::QueuedConnection);
}

bool QtServices::isWindowOpen(Form form) {
  FormWindow* w = window(form);
  return w != nullptr && w->isVisible() && !w->isClosing();
}

void QtServices::processEvents() { QCoreApplication::processEvents(); }

Text QtServices::getClipboardText() {
  m_clipboard->readingOwn = true;
  const QString text = QGuiApplication::clipboard()->text();
  m_clipboard->readingOwn = false;
  return fromQString(toCrLfLines(text));
}

void QtServices::offerOnClipboard(QMimeData* data) {
  // The services may be made before the application; by now it runs.
  if (!m_selectionRequests && QGuiApplication::platformName() == QStringLiteral("xcb")) {
    m_clipboard->requestsOnly = true;
    m_selectionRequests = std::make_unique<SelectionRequestWatch>(m_clipboard);
    QCoreApplication::instance()->installNativeEventFilter(m_selectionRequests.get());
  }
  m_clipboard->fetched = false;
  m_clipboard->requested = false;
  QGuiApplication::clipboard()->setMimeData(data);
}

void QtServices::setClipboardText(const Text& text) {
  auto* data = new WatchedMimeData(m_clipboard);
  data->setText(toLfLines(toQString(text)));
  offerOnClipboard(data);
}

bool QtServices::setClipboardImage(const std::string& bytes) {
  const QByteArray file = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer;
  buffer.setData(file);
  QImageReader reader(&buffer);
  const QByteArray format = reader.format();
  QImage image;
  if (!reader.read(&image) || image.isNull()) return false;
  QByteArray png;
  if (format == "png") {
    png = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));  // served as it came
  } else {
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG")) return false;
  }
  auto* data = new WatchedMimeData(m_clipboard);
  // A paste on X11 asks for image/png; Qt's image is what the Windows
  // clipboard turns into a bitmap.
  data->setData(QStringLiteral("image/png"), png);
  data->setImageData(image);
  offerOnClipboard(data);
  return true;
}

void QtServices::clearClipboard() {
  m_clipboard->fetched = false;
  m_clipboard->requested = false;
  QGuiApplication::clipboard()->clear();
}

Text QtServices::browseForFolder(const Text& prompt) {
  // Qt's own dialog has the edit field for typing a path.
  const QString folder =
      QFileDialog::getExistingDirectory(QApplication::activeWindow(), toQString(prompt), QString(),
                                        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  return fromQString(folder);
}

void QtServices::openUrl(const Text& url) { QDesktopServices::openUrl(QUrl(toQString(url))); }

void QtServices::navigateBrowser(Form form, const Text& url) {
  if (FormWindow* w = window(form)) w->navigate(url);
}

relay::Desktop* QtServices::desktop() {
  if (!m_desktopTried) {
    m_desktopTried = true;
    m_desktop = relay::createDesktop();
  }
  return m_desktop.get();
}

app::RelayDevices QtServices::relayDevices() {
  return {.desktop = [this] { return desktop(); }, .connectBot = [] { return relay::createQtBotConnection(); }};
}

bool QtServices::waitForClipboardFetch(int limitMs) {
  const std::uint64_t limit = limitMs < 0 ? 0 : static_cast<std::uint64_t>(limitMs);
  const std::uint64_t start = systemUptimeMs();
  for (;;) {
    QCoreApplication::processEvents();
    if (m_clipboard->fetched) return true;
    // Whole milliseconds: only a difference past the limit means it has passed.
    if (systemUptimeMs() - start > limit) return false;
    systemSleepMs(1);
  }
}

std::uint64_t QtServices::uptimeMs() { return systemUptimeMs(); }

void QtServices::sleepMs(int ms) { systemSleepMs(ms < 0 ? 0 : ms); }

TimerId QtServices::startTimer(int ms, std::function<void()> task) { return m_timers.start(ms, std::move(task)); }

void QtServices::cancelTimer(TimerId id) { m_timers.cancel(id); }

QtTimers::~QtTimers() {
  for (auto& [id, timer] : m_timers) delete timer.data();
}

TimerId QtTimers::start(int ms, std::function<void()> task) {
  const TimerId id = ++m_last;
  auto* timer = new QTimer;
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, timer, [this, id, timer, task = std::move(task)] {
    m_timers.erase(id);
    timer->deleteLater();
    task();
  });
  m_timers[id] = timer;
  timer->start(ms < 0 ? 0 : ms);
  return id;
}

void QtTimers::cancel(TimerId id) {
  const auto it = m_timers.find(id);
  if (it == m_timers.end()) return;
  if (it->second) delete it->second.data();
  m_timers.erase(it);
}

void runOnPoolThread(std::function<void()> work, std::function<void()> done) {
  // The global pool: the application waits for its threads when it ends.
  QThreadPool::globalInstance()->start([work = std::move(work), done = std::move(done)]() mutable {
    work();
    QCoreApplication* loop = QCoreApplication::instance();
    if (loop != nullptr) QMetaObject::invokeMethod(loop, std::move(done), Qt::QueuedConnection);
  });
}

void QtServices::runOnWorker(std::function<void()> work, std::function<void()> done) {
  runOnPoolThread(std::move(work), std::move(done));
}

}  // namespace quellbo::platform
