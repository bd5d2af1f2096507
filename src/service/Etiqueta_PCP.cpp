/*
 * Builds the label request that the printing module receives for one production volume, reading
 * the PCP label printer's name once under the settings lock.
 */
#include "service/Etiqueta_PCP.h"

#include <mutex>

#include "util/Globais.h"

TEtiqueta Etiqueta_PCP(const std::string& Codigo_Relatorio, const std::string& GUID_Ordem_Producao,
                       const std::string& GUID_Volume, const std::string& Operador) {
  std::string impressora;
  {
    // The lock covers only the copy, so one printer name fills both the Impressora variable and
    // the label's own printer field.
    std::lock_guard trava(Trava_Configuracoes);
    impressora = Impressora_Etiquetas_PCP;
  }
  TEtiqueta etiqueta;
  etiqueta.Codigo_Relatorio = Codigo_Relatorio;
  etiqueta.Variaveis = {{"GUID_Ordem_Producao", GUID_Ordem_Producao},
                        {"GUID_Volume", GUID_Volume},
                        {"Operador", Operador},
                        {"Impressora", impressora},
                        {"Mostrar_Preview", false},
                        {"Copias", std::int64_t{1}}};
  etiqueta.Impressora = impressora;
  etiqueta.Copias = 1;
  return etiqueta;
}
