#pragma once
// The one hand-over of a label to the printing module, as its callers (the REST label events, the
// scale's box label) see it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// A script variable of the label's report: texts as texts, numbers as numbers, flags as Booleans.
struct TVariavel_Etiqueta {
  std::string Nome;
  std::variant<std::string, std::int64_t, bool> Valor;
};

struct TEtiqueta {
  std::string Codigo_Relatorio;               // code of the report row in sis_Relatorios
  std::vector<TVariavel_Etiqueta> Variaveis;  // set in this order
  std::optional<std::string> Impressora;      // none: loaded only, nothing printed
  int Copias = 1;
};

class TPrepara_Etiqueta {
 public:
  virtual ~TPrepara_Etiqueta() = default;
  // Loads the label's report and sets its variables; with a printer, arms its print. True when
  // the report was found and loaded; on false Msg_Retorno holds the not-found text. Errors while
  // loading are thrown to the caller. Any thread: the work runs on the user-interface thread and
  // a caller on another thread waits for the outcome of the loading. The main window stops the REST
  // server from the user-interface thread and waits for its requests, so a waiting caller must be
  // released (answered as not loaded) once the window is closing.
  virtual bool Prepara_Etiqueta(const TEtiqueta& Etiqueta, std::string& Msg_Retorno) = 0;
};

// "Relatório "{code}" não encontrado": the answer for a report code with no row.
inline std::string Relatorio_Nao_Encontrado(const std::string& Codigo) {
  return "Relatório \"" + Codigo + "\" não encontrado";
}
