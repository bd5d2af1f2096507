#pragma once
// Records the addresses the program asks the desktop to open (installed as the URL handler of
// http and https), so that a test sees what would reach the browser.

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <vector>

namespace testsupport {

class AbridorUrl : public QObject {
  Q_OBJECT
 public:
  AbridorUrl() {
    for (const char* esquema : {"http", "https"}) QDesktopServices::setUrlHandler(esquema, this, "abre");
  }
  ~AbridorUrl() override {
    for (const char* esquema : {"http", "https"}) QDesktopServices::unsetUrlHandler(esquema);
  }
  std::vector<QUrl> urls;

 public slots:
  void abre(const QUrl& url) { urls.push_back(url); }
};

}  // namespace testsupport
