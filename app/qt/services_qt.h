#pragma once

#include <QAbstractNativeEventFilter>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/relay_devices.h"
#include "platform/qt/qt_text.h"
#include "platform/services.h"
#include "relay/chat/desktop.h"

class QCloseEvent;
class QMimeData;
class QPlainTextEdit;

namespace quellbo::platform {

struct ClipboardWatch;

// The font every window and box uses; it has the Chinese glyphs.
QFont programFont();

// Makes a multi-line box wrap its lines at word boundaries while its text has
// no very long word, and anywhere once it has one, so that laying it out takes
// time in proportion to its length whatever its content.
void wrapLongWordsAnywhere(QPlainTextEdit& edit);
// Replaces the text of such a box.
void setWrappedText(QPlainTextEdit& edit, const QString& text);
// Lets a multi-line box break a line after a dot inside a dotted name such
// as "taobao.tbk.dg.general.link.convert", which Qt keeps together as one
// word: a name wider than the box is then broken between its words, not
// inside one. The box holds a zero-width space after each such dot; its text
// as the program reads it has none.
void breakDottedNames(QPlainTextEdit& edit);
// The text of such a box without the breaks it added.
QString withoutDotBreaks(QString text);

// A window of one of the program's forms. Its controls are descendants whose
// object names are the form's control names; each is registered with its kind
// so that findControls can list them in form order.
class FormWindow : public QWidget {
  Q_OBJECT

 public:
  explicit FormWindow(Form form, QWidget* parent = nullptr);

  Form form() const { return m_form; }
  bool isClosing() const { return m_closing; }

  // Appends a control, already named and placed, to the form order.
  void addControl(QWidget* control, const Text& kind);
  // Names of the controls of a kind, in form order.
  TextList controlNames(const Text& kind) const;

  // Runs a handler of a form window (a click, the created handler). A window
  // closed while handlers run, inside their waits, is destroyed only once the
  // outermost of them has returned, so none runs on in a window that is gone.
  static void runHandler(const std::function<void()>& handler);

  // Runs once the window is shown, before it takes any input.
  virtual void created() {}
  // Runs when the window is about to be destroyed, while its controls exist.
  virtual void destroying() {}
  // Windows with a browser control navigate it; others ignore it.
  virtual void navigate(const Text& url);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Control {
    QPointer<QWidget> widget;
    Text kind;
  };
  Form m_form;
  bool m_closing = false;
  std::vector<Control> m_controls;
};

// Runs work on a thread of Qt's global pool, then done from the event loop of
// the running application (dropped once it is gone).
void runOnPoolThread(std::function<void()> work, std::function<void()> done);

// Single-shot timers on the Qt event loop, known by id; the services' timers.
class QtTimers {
 public:
  QtTimers() = default;
  ~QtTimers();
  QtTimers(const QtTimers&) = delete;
  QtTimers& operator=(const QtTimers&) = delete;

  TimerId start(int ms, std::function<void()> task);
  void cancel(TimerId id);

 private:
  std::map<TimerId, QPointer<QTimer>> m_timers;
  TimerId m_last = 0;
};

// The platform services on Qt Widgets, with the desktop primitives of the
// running session. Needs a QApplication that outlives it.
class QtServices : public Services {
 public:
  // Makes a new window of a form; openWindow shows it.
  using WindowFactory = std::function<FormWindow*()>;

  QtServices();
  ~QtServices() override;
  QtServices(const QtServices&) = delete;
  QtServices& operator=(const QtServices&) = delete;

  // A form whose factory is not set cannot be opened by openWindow (the
  // credentials window installs its own when it is built).
  void setWindowFactory(Form form, WindowFactory factory);
  // Shows window as the window of its form and runs its created handler.
  void showWindow(FormWindow* window, bool modal);
  // The form's window while it exists, else nullptr.
  FormWindow* window(Form form) const;

  Text readControlText(Form form, const Text& control) override;
  void writeControlText(Form form, const Text& control, const Text& text) override;
  TextList findControls(Form form, const Text& kind) override;
  void setControlSize(Form form, const Text& control, Size size) override;
  Size clientSize(Form form) override;
  void maximizeWindow(Form form) override;

  MessageAnswer showMessage(const Text& content, MessageButtons buttons, const Text& title) override;
  void openWindow(Form form, bool modal) override;
  void closeWindow(Form form) override;
  bool isWindowOpen(Form form) override;
  void processEvents() override;

  Text getClipboardText() override;
  void setClipboardText(const Text& text) override;
  // Offered as image/png (other formats converted) and as Qt's image, which
  // the Windows clipboard gives as CF_DIB.
  bool setClipboardImage(const std::string& bytes) override;
  void clearClipboard() override;
  Text browseForFolder(const Text& prompt) override;
  void openUrl(const Text& url) override;
  void navigateBrowser(Form form, const Text& url) override;

  // Created on first use; nullptr when the session has no desktop to drive.
  relay::Desktop* desktop();
  // The desktop above and the bot connections of the module beside the
  // program, for the relay.
  app::RelayDevices relayDevices();
  bool waitForClipboardFetch(int limitMs) override;

  std::uint64_t uptimeMs() override;
  void sleepMs(int ms) override;
  TimerId startTimer(int ms, std::function<void()> task) override;
  void cancelTimer(TimerId id) override;
  void runOnWorker(std::function<void()> work, std::function<void()> done) override;

 private:
  QWidget* control(Form form, const Text& name) const;
  // Serves data on the clipboard, each fetch of it watched.
  void offerOnClipboard(QMimeData* data);

  std::map<Form, QPointer<FormWindow>> m_windows;
  std::map<Form, WindowFactory> m_factories;
  QtTimers m_timers;
  std::unique_ptr<relay::Desktop> m_desktop;
  bool m_desktopTried = false;
  // Shared with the clipboard content we serve, which may outlive us.
  std::shared_ptr<ClipboardWatch> m_clipboard;
  // Set on X11, where only a selection request is a fetch.
  std::unique_ptr<QAbstractNativeEventFilter> m_selectionRequests;
};

}  // namespace quellbo::platform
