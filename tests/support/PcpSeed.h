#pragma once
// Production data for the scale tests: a product with its GTIN, a technical sheet with a box label,
// a phase, a cycle, an open order (5001, cycle 9) and a scale row (id 1) on 127.0.0.1 at the given
// port whose fields sit where scaleLine() puts them.

#include <string>

namespace testsupport {

inline std::string pcpSeedSql(int port) {
  return "INSERT INTO est_Produtos (Id_Produto, Descricao, GTIN) VALUES (123, 'Camisa polo', "
         "'7891234567895');"
         "INSERT INTO pcp_Fichas_Tecnicas (Id_Ficha_Tecnica, GUID_Ficha_Tecnica, Descricao, Id_Produto, "
         "Etiqueta_Caixa) VALUES (4, 'FT-4', 'Polo P', 123, ' ETQ_CAIXA ');"
         "INSERT INTO pcp_Fases_Producao (GUID_Fase, Descricao) VALUES ('FASE-EMB', 'Embalagem');"
         "INSERT INTO pcp_Fases_Producao_Ficha (GUID_Fase_Ficha, GUID_Ficha_Tecnica, GUID_Fase_Producao, "
         "Sequencial) VALUES ('FF-3', 'FT-4', 'FASE-EMB', 3);"
         "INSERT INTO pcp_Ciclos_Producao (Id_Ciclo, GUID_Ordem_Producao, GUID_Fase_Ficha) VALUES (9, "
         "'OP-5001', "
         "'FF-3');"
         "INSERT INTO pcp_Ordens_Producao (Id_Ordem_Producao, GUID_Ordem_Producao, Id_Ficha_Tecnica, "
         "GUID_Ficha_Tecnica, Id_Produto, Numero_Lote, Ciclo_Atual, Log) VALUES (5001, 'OP-5001', 4, 'FT-4', "
         "123, "
         "'77', 9, 'Ordem aberta');"
         "INSERT INTO pcp_Balancas (Id_Balanca, Descricao, Endereco_IP, Porta, Campo_Ordem_Producao, "
         "Ordem_Producao_Posicao, Ordem_Producao_Tamanho, Campo_Peso_Liquido, Peso_Liquido_Posicao, "
         "Peso_Liquido_Tamanho, Campo_Peso_Bruto, Peso_Bruto_Posicao, Peso_Bruto_Tamanho, Campo_Tara, "
         "Tara_Posicao, Tara_Tamanho, Campo_Codigo_Produto, Codigo_Produto_Posicao, Codigo_Produto_Tamanho, "
         "Campo_Nome_Operador, Nome_Operador_Posicao, Nome_Operador_Tamanho, Campo_Quantidade_Pecas, "
         "Quantidade_Pecas_Posicao, Quantidade_Pecas_Tamanho) VALUES (1, 'Balança linha 1', '127.0.0.1', " +
         std::to_string(port) + ", 1, 2, 6, 1, 8, 6, 1, 14, 6, 1, 20, 5, 1, 25, 5, 1, 30, 10, 1, 40, 3)";
}

inline std::string scaleField(const std::string& texto, std::size_t tamanho) {
  std::string t = texto.substr(0, tamanho);
  return t + std::string(tamanho - t.size(), ' ');
}

// The line of one weighed box as the configured scale sends it (without the CR).
inline std::string scaleLine(const std::string& ordem, const std::string& produto = "123",
                             const std::string& operador = "Ana", const std::string& pecas = "12") {
  return "lixo\x02" + scaleField(ordem, 6) + scaleField("10,50", 6) + scaleField("11,00", 6) +
         scaleField("0,50", 5) + scaleField(produto, 5) + scaleField(operador, 10) + scaleField(pecas, 3);
}

// The block the reader makes of such a line: "[" and what follows its STX.
inline std::string scaleBlock(const std::string& line) { return "[" + line.substr(line.rfind('\x02') + 1); }

}  // namespace testsupport
