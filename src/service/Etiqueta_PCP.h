#pragma once
// The production label as it is handed to the printing module, by the REST label event and by the
// scale's box label alike.

#include <string>

#include "util/Impressao_Etiquetas.h"

// The label of report Codigo_Relatorio for one volume: script variables GUID_Ordem_Producao,
// GUID_Volume, Operador, Impressora (the PCP label printer), Mostrar_Preview false and Copias 1, in
// that order, printed once on the PCP label printer. Reads the printer name under the settings
// lock; any thread.
TEtiqueta Etiqueta_PCP(const std::string& Codigo_Relatorio, const std::string& GUID_Ordem_Producao,
                       const std::string& GUID_Volume, const std::string& Operador);
