#pragma once

#include <QByteArray>
#include <memory>

#include "app/qt/services_qt.h"
#include "platform/helper_process.h"

class QProcess;

namespace quellbo::platform {

// Helper programs as QProcess children. Needs a QApplication that outlives it.
class QtHelperProcess : public HelperProcess {
 public:
  explicit QtHelperProcess(QtServices& services);
  ~QtHelperProcess() override;
  QtHelperProcess(const QtHelperProcess&) = delete;
  QtHelperProcess& operator=(const QtHelperProcess&) = delete;

  HelperStart start(const HelperLaunch& launch, HelperEvents events) override;
  bool isRunning() override;

 private:
  void readLines();
  void finish();

  QtServices& m_services;
  std::unique_ptr<QProcess> m_process;
  HelperEvents m_events;
  std::optional<Form> m_owner;
  // Inside a line longer than kMaxHelperLine, which is dropped to its end.
  bool m_skipping = false;
};

}  // namespace quellbo::platform
