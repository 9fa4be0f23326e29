// The yardstick of the start-up benchmark: an empty Qt Widgets window of the
// main window's size, and nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare"));
  window.resize(1062, 657);
  window.show();
  return QApplication::exec();
}
