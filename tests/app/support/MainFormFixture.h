#pragma once
// The main window against a scratch database of the private MariaDB, on the offscreen platform,
// with its loop and clock moved by hand: start-up runs as the program entry runs it, and a test
// moves time to fire timers.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Main.h"
#include "platform/loop/ManualLoop.h"

namespace testsupport {

// The application object of the test executable (offscreen unless a platform was named).
void ensureApplication();

class MainFormFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The configuration file beside the executable: [Conexao] for the scratch database (unless
  // `conexao` is given), [Email] with notifications off (unless `email` is given), then `extra`.
  void writeIni(const std::string& extra = "", const std::string& conexao = "",
                const std::string& email = "[Email]\nAtivar_Email=0\n");
  std::string conexaoSection(int port, const std::string& database) const;
  // The parameters row and a store row with its company.
  void seed(bool replicacao = false, bool ecommerce = false, bool cresceVendas = false);
  // Runs SQL as root inside the scratch database.
  void sql(const std::string& statements);

  // Creates the window (FormCreate), shows it as the program entry does and runs what is queued.
  TMainForm& start(TEmail_Opcoes email = {});
  // seed(), writeIni() and start(): a window that reached "Idle".
  TMainForm& startSeeded();
  // The general log's texts without their stamps, oldest first.
  std::vector<std::string> log() const;
  // The log from the line `from` on.
  std::vector<std::string> logFrom(std::size_t from) const {
    auto l = log();
    return {l.begin() + std::min(from, l.size()), l.end()};
  }

  // The window's environment says a service manager started the program (start() reads it).
  bool underServiceManager = false;
  // The window's environment says there is no screen (start() reads it): the logs also go to
  // standard error.
  bool noScreen = false;
  // The desktop's notification area as the window's environment reports it (start() reads it): a
  // desktop with one by default; empty asks Qt, whose offscreen platform has none.
  std::function<bool()> notificationArea = [] { return true; };
  std::string dbName;
  std::string dir;
  std::string exePath;
  loop::ManualLoop loop;
  std::vector<std::string> messages;  // message boxes shown
  std::unique_ptr<TMainForm> form;
};

}  // namespace testsupport
