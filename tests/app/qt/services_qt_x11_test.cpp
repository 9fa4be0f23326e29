#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <chrono>
#include <thread>

#include "app/qt/services_qt.h"
#include "tests/support/qt_application.h"

namespace quellbo::platform {
namespace {

// Another program on the same X display, with its own clipboard code: a Tk
// script run by the system's Python.
QProcess* startTk(const char* script) {
  auto* process = new QProcess;
  process->start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script)});
  return process;
}

// Handles our events (the clipboard is served from them) until it ends.
bool finish(QProcess& process, int limitMs) {
  const auto start = std::chrono::steady_clock::now();
  while (process.state() != QProcess::NotRunning) {
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limitMs)) {
      process.kill();
      process.waitForFinished();
      return false;
    }
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

class QtServicesX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::startQtApplication(test::QtDisplay::X11)) << "needs an X display: run under tools/with-xvfb.sh";
    installServices(&m_services);
  }
  void TearDown() override { installServices(nullptr); }

  QtServices m_services;
};

TEST_F(QtServicesX11Test, APasteInAnotherProgramIsAwaitedAndGetsTheText) {
  setClipboardText("第一行\r\n第二行");
  EXPECT_EQ(getClipboardText(), "第一行\r\n第二行");
  EXPECT_FALSE(m_services.waitForClipboardFetch(300)) << "nobody has pasted yet";

  QProcess* paste = startTk(
      "import sys, tkinter\n"
      "root = tkinter.Tk()\n"
      "root.withdraw()\n"
      "sys.stdout.buffer.write(root.clipboard_get().encode('utf-8'))\n");
  EXPECT_TRUE(m_services.waitForClipboardFetch(10000));
  ASSERT_TRUE(finish(*paste, 10000)) << paste->readAllStandardError().toStdString();
  // LF line breaks, as programs on this desktop expect.
  EXPECT_EQ(paste->readAllStandardOutput().toStdString(),
            "\xE7\xAC\xAC\xE4\xB8\x80\xE8\xA1\x8C\n\xE7\xAC\xAC\xE4\xBA\x8C\xE8\xA1\x8C");
  delete paste;
}

// On X11 a fetch is another program's selection request; a read of the
// clipboard inside this program (a widget's paste) asks no window for it.
TEST_F(QtServicesX11Test, OnlyAnotherProgramsRequestCountsAsAFetch) {
  setClipboardText("发单内容");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral(u"发单内容"));
  EXPECT_FALSE(m_services.waitForClipboardFetch(300)) << "read in this program";

  QProcess* paste = startTk(
      "import tkinter\n"
      "root = tkinter.Tk()\n"
      "root.withdraw()\n"
      "root.clipboard_get()\n");
  EXPECT_TRUE(m_services.waitForClipboardFetch(10000));
  EXPECT_TRUE(finish(*paste, 10000)) << paste->readAllStandardError().toStdString();
  delete paste;
}

// A picture is offered as image/png; another program's paste of it is a
// fetch, and gets the very bytes of a PNG file.
TEST_F(QtServicesX11Test, APictureIsPastedInAnotherProgramAsPng) {
  QImage image(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(image.save(&buffer, "PNG"));
  ASSERT_TRUE(setClipboardImage(png.toStdString()));
  EXPECT_FALSE(m_services.waitForClipboardFetch(300)) << "nobody has pasted yet";

  // Tk hands binary data over as a list of byte values.
  QProcess* paste = startTk(
      "import sys, tkinter\n"
      "root = tkinter.Tk()\n"
      "root.withdraw()\n"
      "targets = root.clipboard_get(type='TARGETS').split()\n"
      "if 'image/png' not in targets: sys.exit('offered: %s' % targets)\n"
      "data = root.clipboard_get(type='image/png')\n"
      "sys.stdout.buffer.write(bytes(int(b, 16) for b in data.split()))\n");
  EXPECT_TRUE(m_services.waitForClipboardFetch(10000));
  ASSERT_TRUE(finish(*paste, 20000)) << paste->readAllStandardError().toStdString();
  EXPECT_EQ(paste->readAllStandardOutput(), png);
  delete paste;
}

TEST_F(QtServicesX11Test, TextCopiedInAnotherProgramIsRead) {
  QProcess* copy = startTk(
      "import tkinter\n"
      "root = tkinter.Tk()\n"
      "root.withdraw()\n"
      "root.clipboard_clear()\n"
      "root.clipboard_append('appkey\\n\\u9177Q 2.1')\n"
      "root.update()\n"
      "print('copied', flush=True)\n"
      "root.after(10000, root.destroy)\n"
      "root.mainloop()\n");
  ASSERT_TRUE(copy->waitForReadyRead(10000)) << copy->readAllStandardError().toStdString();
  EXPECT_EQ(getClipboardText(), "appkey\r\n酷Q 2.1");
  copy->kill();
  copy->waitForFinished();
  delete copy;
}

}  // namespace
}  // namespace quellbo::platform
