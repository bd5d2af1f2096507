#pragma once
// The general log as modules below the main window see it, recording its lines for a test.

#include <mutex>
#include <string>
#include <vector>

#include "util/Servicos_Janela.h"

namespace testsupport {

class TJanela_Teste : public TServicos_Janela {
 public:
  void Display(const std::string& Msg, core::LogPriority = core::LogPriority::info) override {
    std::lock_guard trava(mutex);
    linhas.push_back(Msg);
  }
  std::vector<std::string> Linhas() {
    std::lock_guard trava(mutex);
    return linhas;
  }
  std::mutex mutex;
  std::vector<std::string> linhas;
};

}  // namespace testsupport
