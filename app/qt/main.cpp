#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <iostream>
#include <string_view>

#include "app/command_line.h"
#include "app/helpers.h"
#include "app/qt/font_preload.h"
#include "app/qt/helper_process_qt.h"
#include "app/qt/main_window.h"
#include "app/qt/services_headless.h"
#include "app/qt/services_qt.h"
#include "app/settings_file.h"
#include "platform/stop_signals.h"

using quellbo::platform::Form;

int main(int argc, char** argv) {
  // The relay without a window catches its stop signals before anything
  // else: one that comes while it starts is kept for its event loop, which
  // then stops at once, instead of ending the process half started.
  const bool relay = argc > 1 && std::string_view(argv[1]) == "relay";
  if (relay) quellbo::platform::catchStopSignals();
  // The one choice a portable and an installed program differ in, made when
  // each is built.
  quellbo::app::useDataLayout(QUELLBO_PORTABLE ? quellbo::app::DataLayout::Portable
                                               : quellbo::app::DataLayout::Installed);
  // The relay without a window: an event loop, but no display.
  if (relay) {
    QCoreApplication application(argc, argv);
    quellbo::platform::HeadlessServices services;
    quellbo::platform::installServices(&services);
    quellbo::app::installRelayDevices(services.relayDevices());
    const int status =
        quellbo::app::runRelayCommand({argv + 1, argv + argc}, {std::cin, std::cout, std::cerr},
                                      {.runUntilStopped = [&services] { return services.runUntilStopSignal(); }});
    quellbo::app::installRelayDevices({});
    quellbo::platform::installServices(nullptr);
    return status;
  }
  // Commands run before any QApplication exists, so they need no display.
  if (const auto status = quellbo::app::runCommandLine({argv + 1, argv + argc}, {std::cin, std::cout, std::cerr}))
    return *status;

  quellbo::app::removeLeftoverSaves();
  quellbo::app::restrictSettingsFile();
  // The font configuration loads while the application connects to the display.
  quellbo::platform::FontPreload fonts;
  QApplication application(argc, argv);
  fonts.wait();
  // The loop ends when the main window is gone, not when the last window
  // hides: a message box shown while it closes must not end it early.
  QApplication::setQuitOnLastWindowClosed(false);

  quellbo::platform::QtServices services;
  quellbo::platform::installServices(&services);
  quellbo::app::installRelayDevices(services.relayDevices());
  // The credentials window runs in a program of its own, started from here.
  quellbo::platform::QtHelperProcess assistant(services);
  quellbo::app::installHelperProcess(&assistant, quellbo::app::Helper::Assistant);
  // The update check asks the server from a child, which loads the HTTP
  // client and its libraries in place of this process.
  quellbo::platform::QtHelperProcess updateCheck(services);
  quellbo::app::installHelperProcess(&updateCheck, quellbo::app::Helper::UpdateCheck);
  services.setWindowFactory(Form::Main, [] { return new quellbo::app::MainWindow; });
  services.openWindow(Form::Main, false);

  QPointer<quellbo::platform::FormWindow> window = services.window(Form::Main);
  if (window) {
    QObject::connect(window, &QObject::destroyed, &application, &QCoreApplication::quit);
    QApplication::exec();
  }
  quellbo::app::installHelperProcess(nullptr, quellbo::app::Helper::UpdateCheck);
  quellbo::app::installHelperProcess(nullptr, quellbo::app::Helper::Assistant);
  quellbo::app::installRelayDevices({});
  quellbo::platform::installServices(nullptr);
  return 0;
}
