// quellbo-browser: the credentials window, started by the main program with
//   --website <address> [--transient-for <window id>]
// It reports the values the user confirms as lines of its standard output.
#include <QApplication>
#include <QCommandLineParser>
#include <QPointer>
#include <cstdio>

#include "app/qt/services_qt.h"
#include "app/qt/window_owner.h"
#include "assist/credentials.h"
#include "browser/browser_engine.h"
#include "browser/credentials_window.h"
#include "platform/process.h"

namespace {

void sendLine(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Ends with the main program, even when that one crashed.
  quellbo::platform::endWithParent();
  quellbo::app::prepareBrowserEngine();
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  QCommandLineParser parser;
  const QCommandLineOption website(QStringLiteral("website"), QStringLiteral("the service's web site"),
                                   QStringLiteral("address"));
  const QCommandLineOption transientFor(QStringLiteral("transient-for"), QStringLiteral("window to stay above"),
                                        QStringLiteral("id"));
  parser.addOptions({website, transientFor});
  parser.process(application);

  quellbo::platform::QtServices services;
  quellbo::platform::installServices(&services);
  quellbo::assist::setUpAssistant(
      {.website = quellbo::platform::fromQString(parser.value(website)), .sendLine = sendLine});

  QPointer<quellbo::platform::FormWindow> window = new quellbo::app::CredentialsWindow;
  bool knownOwner = false;
  const WId owner = parser.value(transientFor).toULongLong(&knownOwner);
  services.showWindow(window, false);
  if (knownOwner) quellbo::platform::keepAboveOwner(window, owner);
  if (window) {
    QObject::connect(window, &QObject::destroyed, &application, &QCoreApplication::quit);
    QApplication::exec();
  }
  quellbo::platform::installServices(nullptr);
  return 0;
}
