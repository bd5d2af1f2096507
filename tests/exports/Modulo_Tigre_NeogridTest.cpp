// The Neogrid stock report: the requester lookup, the header from the server's clock, one record
// per product of the supplier group, and the report without products that writes nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "ExportacaoFixture.h"
#include "exports/Modulo_Tigre_Neogrid.h"
#include "platform/db/Query.h"

using namespace exportstest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Requester 200 (Tigre, AutXML stored with punctuation); the group's companies store the AutXML
// as digits. Requester 220 has no AutXML, 230 a group without products, 240 no CNPJ.
const char* const kDados = R"(
INSERT INTO sis_Parametros (Id_Parametro, CNPJ) VALUES (1, '11222333000144');
INSERT INTO emp_Empresas (Id_Empresa, Razao, CNPJ_CPF, For_CNPJ_CPF_AutXML) VALUES
 (20, 'Tigre Tubos', '22.333.444/0001-55', ' 22.333.444/0001-55 '),
 (21, 'Tigre Filial', '22333444000236', '22333444000155'),
 (22, 'Sem Auto', '66666666000166', NULL),
 (23, 'Grupo Vazio', '77777777000177', '88888888000188'),
 (24, 'Sem CNPJ', NULL, '99999999000199');
INSERT INTO emp_Enderecos (Id_Endereco, Id_Empresa, For_Codigo) VALUES
 (200, 20, 'T01'), (210, 21, NULL), (220, 22, 'X9'), (230, 23, NULL), (240, 24, NULL);
INSERT INTO est_Produtos (Id_Produto, Descricao, GTIN, Id_Fabricante) VALUES
 (300, 'Tubo', '7890000000300', 210), (301, 'Joelho', NULL, 210), (302, 'Luva', NULL, 210),
 (303, 'Cola', '7890000000303', 210), (304, 'Do Tigre', NULL, 200);
INSERT INTO est_Movimentacoes (Id_Produto, Entrada_Saida, Quantidade, Estoque_R, Data_Movimentacao) VALUES
 (300, 1, 5, 1, '2026-01-01 10:00:00'), (300, 1, 100, 1, '2999-01-01 10:00:00'),
 (301, 1, 1, 1, '2026-01-02 10:00:00'), (301, -1, 4.5, 1, '2026-01-03 10:00:00'),
 (303, 1, 1.25, 1, '2026-01-03 10:00:00'), (303, 1, 7, 0, '2026-01-03 10:00:00'),
 (302, 1, 9, 0, '2026-01-03 10:00:00')
)";

class NeogridTest : public ExportacaoTest {
 protected:
  void SetUp() override {
    ExportacaoTest::SetUp();
    Executa(kDados);
    Prepara(neogrid_);
    neogrid_.CNPJ_CPF_Loja = "11.222.333/0001-44";
    // Requester 200 is Tigre, and its AutXML digits 22333444000155 pick the companies, and through
    // them the products, that are reported.
    neogrid_.Id_Endereco_Solicitante = 200;
  }

  // The header and record dates come from the server's date, which is read here in the same
  // yyyymmdd form.
  std::string DataServidor() {
    db::Query q(connection());
    q.setSQL("SELECT DATE_FORMAT(CURDATE(), '%Y%m%d') AS d");
    q.open();
    return q.fieldByName("d").asString();
  }

  // The name is made of RELEST, the requester's AutXML digits, the CNPJ from sis_Parametros, and
  // the test clock's time to the second.
  const std::string nome_ = "RELEST_22333444000155_11222333000144_20261214135959.txt";
  TMD_Neogrid neogrid_{relogio_};
};

TEST_F(NeogridTest, RelatorioDeEstoque) {
  std::string msg;
  ASSERT_TRUE(Inicializa(neogrid_, msg)) << msg;
  EXPECT_EQ(msg, "");
  const std::string data = DataServidor();
  ASSERT_TRUE(neogrid_.Exporta_Dados(msg)) << msg;
  // There are four records, for products 300 to 303 of maker address 210. Product 304, made by the
  // requester's own address 200, is not reported.
  EXPECT_EQ(msg, "Exportado: 4/4");
  EXPECT_THAT(ArquivosNaPasta(pasta_.path()), ElementsAre(nome_));

  const std::string bytes = testsupport::readWholeFile(pasta_.file(nome_));
  // The file ends in CRLF, so the split below always finds one and stops exactly at the end.
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  std::vector<std::string> linhas;
  for (std::size_t inicio = 0; inicio < bytes.size();) {
    const std::size_t fim = bytes.find("\r\n", inicio);
    linhas.push_back(bytes.substr(inicio, fim - inicio));
    inicio = fim + 2;
  }
  ASSERT_EQ(linhas.size(), 5u);
  std::smatch m;
  // The header repeats a 14-digit timestamp and an 8-digit date, then gives the CNPJ from
  // sis_Parametros and the AutXML digits. The date is the server's, and the timestamp begins with
  // it.
  ASSERT_TRUE(std::regex_match(
      linhas[0], m,
      std::regex(R"(01\|RELEST\|100\|(\d{14})\|\1\|(\d{8})\|\2\|11222333000144\|22333444000155)")))
      << linhas[0];
  EXPECT_EQ(m[2].str(), data);
  EXPECT_EQ(m[1].str().substr(0, 8), data);
  std::vector<std::string> registros(linhas.begin() + 1, linhas.end());
  // Sorted because only the set of records is checked, not their order.
  std::sort(registros.begin(), registros.end());
  // Product 300 is 5, leaving out the 2999 movement, and 301 is 1 - 4.5 = -3.50. Product 302 has
  // only an Estoque_R 0 movement yet is listed at 0.00, and 303 keeps 1.25 and drops its Estoque_R
  // 0 movement.
  EXPECT_THAT(registros,
              ElementsAre("02|" + data + "|300|7890000000300|5.00|0.00", "02|" + data + "|301||-3.50|0.00",
                          "02|" + data + "|302||0.00|0.00", "02|" + data + "|303|7890000000303|1.25|0.00"));

  const auto textos = TextosProgresso();
  ASSERT_GE(textos.size(), 7u);
  EXPECT_THAT(
      std::vector<std::string>(textos.begin(), textos.begin() + 7),
      ElementsAre(
          std::string(19, '='),
          "Exportando posição de estoque do solicitante \"22333444000155\" na data de 14/12/2026",
          "Arquivo: " + pasta_.file(nome_), "Selecionando dados do estoque...", std::string(19, '-'),
          B("Produto", 14) + "|" + B("GTIN", 20) + "|" + B("Data Estoque", 20) + "|" + B("Saldo", 20) + "|",
          std::string(19, '-')));
  // The last progress line gives the final count, and the eighth line, the first record, counts 1
  // of 4.
  EXPECT_EQ(progresso_.back(), (LinhaProgresso{"Final! Exportado 4/4", 4, 4}));
  EXPECT_EQ(progresso_[7].atual, 1);
  EXPECT_EQ(progresso_[7].total, 4);

  // A second run in the same second replaces the file.
  ASSERT_TRUE(neogrid_.Exporta_Dados(msg)) << msg;
  EXPECT_THAT(ArquivosNaPasta(pasta_.path()), ElementsAre(nome_));
  // Nome_Arq is left empty after the run.
  EXPECT_EQ(neogrid_.Nome_Arq, "");
}

TEST_F(NeogridTest, SolicitanteInvalido) {
  struct Caso {
    std::int64_t id;
    std::string msg;
  };
  // An unknown id is quoted as the number. A requester without AutXML is named by supplier code
  // and name, and one without a CNPJ by name alone.
  const Caso casos[] = {
      {123, "Solicitante \"123\" não Encontrado"},
      {220, "Solicitante \"X9 - Sem Auto\" sem a informação do CNPJ/CPF AutXML"},
      {240, "Solicitante \"Sem CNPJ\" sem a informação de seu CNPJ/CPF"},
  };
  for (const Caso& c : casos) {
    neogrid_.Id_Endereco_Solicitante = c.id;
    std::string msg;
    EXPECT_FALSE(Inicializa(neogrid_, msg));
    EXPECT_EQ(msg, c.msg);
    EXPECT_FALSE(neogrid_.Exporta_Dados(msg));
    EXPECT_EQ(msg, "Rotinas de exportações não inicializadas");
  }
}

TEST_F(NeogridTest, GrupoSemProdutosNaoGravaArquivo) {
  // Requester 230's AutXML matches no company, so no product is found and no file is written.
  neogrid_.Id_Endereco_Solicitante = 230;
  std::string msg;
  ASSERT_TRUE(Inicializa(neogrid_, msg)) << msg;
  EXPECT_FALSE(neogrid_.Exporta_Dados(msg));
  EXPECT_EQ(msg, "Nenhum movimento de estoque encontrado");
  EXPECT_TRUE(ArquivosNaPasta(pasta_.path()).empty());
}

TEST_F(NeogridTest, CabecalhoSemParametros) {
  // Without sis_Parametros the header fails before any progress line or file appears.
  Executa("DELETE FROM sis_Parametros");
  std::string msg;
  ASSERT_TRUE(Inicializa(neogrid_, msg)) << msg;
  EXPECT_FALSE(neogrid_.Exporta_Dados(msg));
  EXPECT_EQ(msg, "Dados para o cabeçalho do relatório não encontrados");
  EXPECT_TRUE(progresso_.empty());
  EXPECT_TRUE(ArquivosNaPasta(pasta_.path()).empty());
}

TEST_F(NeogridTest, PastaInexistente) {
  // Inicializa accepts a folder that does not exist. The failure comes when the file is written
  // and carries the system's reason.
  neogrid_.Pasta = Pasta() + "/nao-existe";
  std::string msg;
  ASSERT_TRUE(Inicializa(neogrid_, msg)) << msg;
  EXPECT_FALSE(neogrid_.Exporta_Dados(msg));
  EXPECT_THAT(msg, StartsWith("Erro exportando posição de estoque: "));
  EXPECT_THAT(msg, HasSubstr("No such file or directory"));
}

}  // namespace
