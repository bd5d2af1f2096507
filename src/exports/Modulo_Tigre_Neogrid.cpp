#include "exports/Modulo_Tigre_Neogrid.h"

#include "platform/db/Literals.h"
#include "util/Formatos.h"
#include "util/UtilQv_Texto.h"
#include "util/exSQL.h"

namespace {

const std::string kSqlSolicitante = R"(SELECT CONCAT_WS(' - ', e.For_Codigo, m.Razao) AS Solicitante,
  m.CNPJ_CPF, m.For_CNPJ_CPF_AutXML
FROM emp_Enderecos e
LEFT JOIN emp_Empresas m ON m.Id_Empresa = e.Id_Empresa
WHERE e.Id_Endereco = &Id_Endereco
&Limite)";

const std::string kSqlCabecalho = R"(SELECT '01' AS Tipo_Registro, 'RELEST' AS Identificacao, '100' AS Versao,
  DATE_FORMAT(NOW(), '%Y%m%d%H%i%s') AS Numero_Relatorio,
  DATE_FORMAT(NOW(), '%Y%m%d%H%i%s') AS Data_Emissao_Relat,
  DATE_FORMAT(CURDATE(), '%Y%m%d') AS Data_Inicio_Estoque,
  DATE_FORMAT(CURDATE(), '%Y%m%d') AS Data_Final_Estoque,
  CNPJ AS CNPJ_Emissor_Relat,
  &CNPJ_Solicitante AS CNPJ_Destino_Relat
FROM sis_Parametros
&Limite)";

const std::string kSqlEstoque = R"(SELECT DATE_FORMAT(CURDATE(), '%Y%m%d') AS Data_Estoque,
  p.Id_Produto AS Codigo_Produto,
  p.GTIN AS Codigo_Barra,
  (SELECT CAST(SUM(m.Entrada_Saida * m.Quantidade) AS DECIMAL(18,3))
     FROM est_Movimentacoes m
    WHERE m.Id_Produto = p.Id_Produto AND m.Estoque_R = 1
      AND DATE(m.Data_Movimentacao) <= CURDATE()) AS Saldo_Estoque,
  0.00 AS Saldo_Transito
FROM est_Produtos p
JOIN emp_Enderecos f ON f.Id_Endereco = p.Id_Fabricante
JOIN emp_Empresas em ON em.Id_Empresa = f.Id_Empresa
WHERE em.For_CNPJ_CPF_AutXML = &For_CNPJ_CPF_AutXML
&Limite)";

}  // namespace

TMD_Neogrid::TMD_Neogrid(loop::Clock& clock)
    : TModulo_Exportacao(clock),
      Solicitante_Query(Nova_Query(DB, kSqlSolicitante)),
      Cabecalho_Query(Nova_Query(DB, kSqlCabecalho)),
      Estoque_Query(Nova_Query(DB, kSqlEstoque)) {
  for (db::Query* query : {Solicitante_Query.get(), Cabecalho_Query.get(), Estoque_Query.get()})
    Define_Macro(*query, "Limite", "Limit 0");
}

TMD_Neogrid::~TMD_Neogrid() = default;

bool TMD_Neogrid::Valida_Parametros(std::string& aMsg_Retorno) {
  return Verifica_Parametros(
      {{[this] { return Id_Endereco_Solicitante <= 0; }, "Identificador do solicitante não informado"},
       {[this] { return Loja_Nao_Informada(); }, "CNPJ da Loja não informado"},
       {[this] { return Pasta.empty(); }, "Pasta para a gravação do arquivo exportado não informada"}},
      aMsg_Retorno);
}

bool TMD_Neogrid::Prepara_Exportacao(std::string& aMsg_Retorno) {
  aMsg_Retorno.clear();
  db::Query& q = *Solicitante_Query;
  q.close();
  Define_Macro(q, "Id_Endereco", std::to_string(Id_Endereco_Solicitante));
  Define_Macro(q, "Limite", "");
  bool resultado = false;
  try {
    Abre_Query(q);
    if (q.isEmpty()) {
      aMsg_Retorno = "Solicitante \"" + std::to_string(Id_Endereco_Solicitante) + "\" não Encontrado";
    } else {
      fCNPJ_CPF_AutXML = StripPunctuation(Sem_Brancos(Campo(q, "For_CNPJ_CPF_AutXML")));
      fCNPJ_CPF_Solicitante = StripPunctuation(Sem_Brancos(Campo(q, "CNPJ_CPF")));
      if (fCNPJ_CPF_AutXML.empty())
        aMsg_Retorno = "Solicitante \"" + Campo(q, "Solicitante") + "\" sem a informação do CNPJ/CPF AutXML";
      else if (fCNPJ_CPF_Solicitante.empty())
        aMsg_Retorno = "Solicitante \"" + Campo(q, "Solicitante") + "\" sem a informação de seu CNPJ/CPF";
      else
        resultado = true;
    }
  } catch (const std::exception& e) {
    aMsg_Retorno = e.what();
  }
  q.close();
  return resultado;
}

bool TMD_Neogrid::Monta_Cabecalho(std::string& aMsg_Retorno) {
  fSL.clear();
  aMsg_Retorno.clear();
  if (!Verifica_Inicializado(aMsg_Retorno)) return false;
  db::Query& q = *Cabecalho_Query;
  bool resultado = false;
  try {
    q.close();
    Define_Macro(q, "CNPJ_Solicitante", db::quoteText(fCNPJ_CPF_Solicitante));
    Define_Macro(q, "Limite", "");
    Abre_Query(q);
    if (q.isEmpty()) {
      aMsg_Retorno = "Dados para o cabeçalho do relatório não encontrados";
    } else {
      std::string cabecalho = "01|RELEST|100";
      for (const char* campo : {"Numero_Relatorio", "Data_Emissao_Relat", "Data_Inicio_Estoque",
                                "Data_Final_Estoque", "CNPJ_Emissor_Relat", "CNPJ_Destino_Relat"})
        cabecalho += "|" + Campo(q, campo);
      fSL.push_back(cabecalho);
      resultado = true;
    }
  } catch (const std::exception& e) {
    aMsg_Retorno = std::string("Erro montando cabeçalho: ") + e.what();
  }
  q.close();
  return resultado;
}

bool TMD_Neogrid::Exporta_Dados(std::string& aMsg_Retorno) {
  aMsg_Retorno.clear();
  const core::DateTime inicio = fClock.now();
  if (!Verifica_Inicializado(aMsg_Retorno)) return false;
  if (!Monta_Cabecalho(aMsg_Retorno)) return false;

  db::Query& q = *Estoque_Query;
  TArquivo_Exportacao a;
  a.Nome = Nome_Completo("RELEST_" + fCNPJ_CPF_Solicitante + "_" + CNPJ_CPF_Loja + "_" +
                         FormatDateTime("yyyymmddhhnnss", inicio) + ".txt");
  a.Linha_Inicio = "Exportando posição de estoque do solicitante \"" + fCNPJ_CPF_Solicitante +
                   "\" na data de " + FormatDateTime("dd/mm/yyyy", inicio);
  a.Linha_Selecao = "Selecionando dados do estoque...";
  a.Legenda = Alinha_Esquerda("Produto", 14) + "|" + Alinha_Esquerda("GTIN", 20) + "|" +
              Alinha_Esquerda("Data Estoque", 20) + "|" + Alinha_Esquerda("Saldo", 20) + "|";
  a.Prefixo_Erro = "Erro exportando posição de estoque: ";
  a.Query = &q;
  a.Macros = [this](db::Query& query) {
    Define_Macro(query, "For_CNPJ_CPF_AutXML", db::quoteText(fCNPJ_CPF_AutXML));
    Define_Macro(query, "Limite", "");
  };
  a.Msg_Sem_Linhas = "Nenhum movimento de estoque encontrado";
  a.Registro = [&q](std::string& linha, std::string& registro) {
    const std::string produto = Campo(q, "Codigo_Produto");
    const std::string barra = Campo(q, "Codigo_Barra");
    const std::string data = Campo(q, "Data_Estoque");
    const db::Field& saldo = q.fieldByName("Saldo_Estoque");
    linha = Alinha_Direita(produto, 14) + "|" + Alinha_Direita(barra, 20) + "|" + Alinha_Direita(data, 20) +
            "|" + Alinha_Direita(Texto_Campo(saldo), 20) + "|";
    registro = "02|" + data + "|" + produto + "|" + barra + "|" + FieldSqlValue(saldo) + "|0.00";
    return true;
  };
  return Exporta_Arquivo(a, aMsg_Retorno);
}
