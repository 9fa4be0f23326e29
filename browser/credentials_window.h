#pragma once

#include "app/qt/services_qt.h"

class QWebEngineView;

namespace quellbo::app {

// The credentials assistant: its buttons above an embedded browser. Nothing
// of the browser engine is created before the first one is.
class CredentialsWindow : public platform::FormWindow {
  Q_OBJECT

 public:
  CredentialsWindow();

  void created() override;
  void navigate(const Text& url) override;

  QWebEngineView* browser() const { return m_browser; }

 private:
  QWebEngineView* m_browser = nullptr;
};

}  // namespace quellbo::app
