#pragma once
// Shared set-up of the export-module tests: a scratch database, a scratch folder for the files, a
// hand-set clock and the progress lines a module sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "exports/Modulo_Exportacao.h"
#include "platform/loop/ManualLoop.h"
#include "support/DbTestFixture.h"
#include "support/TempDir.h"
#include "util/UtilQv.h"
#include "util/UtilQv_Codificacao.h"
#include "util/UtilQv_Unicode.h"

namespace exportstest {

struct LinhaProgresso {
  std::string texto;
  std::int32_t atual;
  std::int32_t total;
  bool operator==(const LinhaProgresso&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const LinhaProgresso& l) {
  return os << "{\"" << l.texto << "\", " << l.atual << ", " << l.total << "}";
}

// Blanks right, counted in characters: the value cut or filled to `width`.
inline std::string B(const std::string& value, int width) {
  std::u32string chars = DecodeUtf8(value);
  chars.resize(static_cast<std::size_t>(width), U' ');
  return EncodeUtf8(chars);
}

// The bytes a file of these UTF-8 lines must hold: Windows-1252, CR LF after every line.
inline std::string BytesArquivo(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return Utf8ToWindows1252(text);
}

inline std::vector<std::string> ArquivosNaPasta(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ExportacaoTest : public testsupport::ScratchDatabaseTest {
 protected:
  ExportacaoTest()
      : ScratchDatabaseTest("exp"),
        pasta_("exp"),
        relogio_(core::DateTime::fromDateTime(2026, 12, 14, 13, 59, 59, 123)) {}

  void Executa(const std::string& sql) { RunScript(sql, connection()); }

  // Points the module at this test's folder and records its progress lines.
  void Prepara(TModulo_Exportacao& modulo) {
    modulo.Pasta = pasta_.path().string();
    modulo.OnProgresso = [this](const std::string& texto, std::int32_t atual, std::int32_t total) {
      progresso_.push_back({texto, atual, total});
    };
  }

  template <class T>
  bool Inicializa(T& modulo, std::string& msg) {
    const auto& s = testsupport::dbServer();
    return modulo.Inicializa_Exportacao(s.host, s.port, database(), s.user, s.password, msg);
  }

  std::vector<std::string> TextosProgresso() const {
    std::vector<std::string> textos;
    for (const auto& l : progresso_) textos.push_back(l.texto);
    return textos;
  }

  std::string Pasta() const { return pasta_.path().string(); }

  testsupport::TempDir pasta_;
  loop::ManualClock relogio_;
  std::vector<LinhaProgresso> progresso_;
};

}  // namespace exportstest
