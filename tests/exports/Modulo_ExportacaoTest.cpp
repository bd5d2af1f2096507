// The frame every export module shares: parameter and period checks, the connection text, the
// not-initialised answer, the report of rejected records and the file writing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ExportacaoFixture.h"
#include "exports/Modulo_BRF_Mtrix.h"
#include "exports/Modulo_Exportacao.h"
#include "exports/Modulo_Tigre_Neogrid.h"

using namespace exportstest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Reaches the frame's own routines.
class Sonda : public TModulo_Exportacao {
 public:
  // Hands the fixture's clock to the frame, so that Valida_Periodo measures the current date on
  // the same clock the tests read through relogio_.now().
  explicit Sonda(loop::Clock& clock) : TModulo_Exportacao(clock) {}
  using TModulo_Exportacao::Conclui_Inicializacao;
  using TModulo_Exportacao::Conecta_Banco;
  using TModulo_Exportacao::DB;
  using TModulo_Exportacao::fSL;
  using TModulo_Exportacao::Grava_Arquivo;
  using TModulo_Exportacao::Registra_Erro;
  using TModulo_Exportacao::Valida_Periodo;
};

// Each test starts with company 1 holding CNPJ 12345678000190 and its address 10. This is the
// requester that PreparaBRF's punctuated CNPJ resolves to once it is reduced to digits.
class ModuloExportacaoTest : public ExportacaoTest {
 protected:
  void SetUp() override {
    ExportacaoTest::SetUp();
    // Without these rows every BRF initialisation fails with the "não Encontrado" message checked
    // in RequerenteSemEmpresasNaoEncontrado.
    Executa(
        "INSERT INTO emp_Empresas (Id_Empresa, Razao, CNPJ_CPF) VALUES (1, 'Alimentos S.A.', "
        "'12345678000190');"
        "INSERT INTO emp_Enderecos (Id_Endereco, Id_Empresa) VALUES (10, 1)");
  }

  // Leaves a BRF module that passes every check. The punctuated CNPJs show that Inicializa strips
  // them to digits before using them.
  void PreparaBRF(TMD_BRF& brf) {
    Prepara(brf);
    brf.CNPJ_CPF_Loja = "11.222.333/0001-44";
    brf.CNPJ_CPF_Solicitante = "12.345.678/0001-90";
    brf.Sigla_Loja = "abc";
  }
};

TEST_F(ModuloExportacaoTest, ValidaParametrosDoBRFNaOrdem) {
  struct Caso {
    std::string loja, solicitante, pasta, sigla, msg;
  };
  // Each row breaks only its own field and keeps all earlier fields valid, so the expected message
  // proves the order of the checks and that the first failure wins. "./-" has no digits, so it
  // counts as not informed.
  const Caso casos[] = {
      {"./-", "1", "p", "abc", "CNPJ da Loja não informado"},
      {"1", "", "p", "abc", "CNPJ do solicitante não informado"},
      {"1", "1", "", "abc", "Pasta para a gravação dos arquivos exportados não definida"},
      {"1", "1", "p", "", "Sigla da loja não informada"},
      {"1", "1", "p", "ab", "Sigla de 03 caracteres da loja inválida. Encontrado: \"ab\""},
      {"1", "1", "p", "abcd", "Sigla de 03 caracteres da loja inválida. Encontrado: \"abcd\""},
  };
  // A fresh module per case keeps one case's state out of the next.
  for (const Caso& c : casos) {
    TMD_BRF brf(relogio_);
    brf.CNPJ_CPF_Loja = c.loja;
    brf.CNPJ_CPF_Solicitante = c.solicitante;
    brf.Pasta = c.pasta;
    brf.Sigla_Loja = c.sigla;
    std::string msg;
    EXPECT_FALSE(Inicializa(brf, msg));
    EXPECT_EQ(msg, c.msg);
    // A rejected parameter leaves the module not initialised.
    EXPECT_FALSE(brf.Inicializado());
  }
  // A three-character code counts characters, not bytes.
  TMD_BRF brf(relogio_);
  PreparaBRF(brf);
  // This is three characters but five bytes in UTF-8, since ç and ú take two bytes each, so a byte
  // count would reject it.
  brf.Sigla_Loja = "açú";
  std::string msg;
  EXPECT_TRUE(Inicializa(brf, msg)) << msg;
  EXPECT_EQ(msg, "");
  // Punctuation is removed: "11.222.333/0001-44" becomes "11222333000144".
  EXPECT_EQ(brf.CNPJ_CPF_Loja, "11222333000144");
  EXPECT_EQ(brf.CNPJ_CPF_Solicitante, "12345678000190");
}

TEST_F(ModuloExportacaoTest, ValidaParametrosDoNeogridNaOrdem) {
  struct Caso {
    std::int64_t id;
    std::string loja, pasta, msg;
  };
  // An identifier of zero or below counts as missing, and "/" reduces to no digits. The folder
  // message is worded differently from the BRF one.
  const Caso casos[] = {
      {-1, "1", "p", "Identificador do solicitante não informado"},
      {0, "1", "p", "Identificador do solicitante não informado"},
      {5, "/", "p", "CNPJ da Loja não informado"},
      {5, "1", "", "Pasta para a gravação do arquivo exportado não informada"},
  };
  for (const Caso& c : casos) {
    TMD_Neogrid neogrid(relogio_);
    neogrid.Id_Endereco_Solicitante = c.id;
    neogrid.CNPJ_CPF_Loja = c.loja;
    neogrid.Pasta = c.pasta;
    std::string msg;
    EXPECT_FALSE(Inicializa(neogrid, msg));
    EXPECT_EQ(msg, c.msg);
  }
}

// No company holds this CNPJ. The message quotes it in digits, and the failed start makes later
// exports refuse.
TEST_F(ModuloExportacaoTest, RequerenteSemEmpresasNaoEncontrado) {
  TMD_BRF brf(relogio_);
  PreparaBRF(brf);
  brf.CNPJ_CPF_Solicitante = "98.765.432/0001-10";
  std::string msg;
  EXPECT_FALSE(Inicializa(brf, msg));
  EXPECT_EQ(msg, "Solicitante \"98765432000110\" não Encontrado");
  EXPECT_FALSE(brf.Exporta_Produtos(relogio_.now(), msg));
  EXPECT_EQ(msg, "Rotinas de exportações não inicializadas");
}

TEST_F(ModuloExportacaoTest, ConectaBancoDescreveAConexao) {
  const auto& s = testsupport::dbServer();
  Sonda sonda(relogio_);
  std::string msg;
  // On success the message names user, host, port and database in this form, and the connection
  // stays open.
  EXPECT_TRUE(sonda.Conecta_Banco(sonda.DB, s.host, s.port, database(), s.user, s.password, msg));
  EXPECT_EQ(msg, "Conectado em " + s.user + "@" + s.host + ":" + std::to_string(s.port) + "/" + database());
  EXPECT_TRUE(sonda.DB.connected());

  // A refused login returns false. The user appears lowercased, and the server's own error text
  // follows the " - ".
  EXPECT_FALSE(sonda.Conecta_Banco(sonda.DB, s.host, s.port, database(), "EXPORTADOR", "x", msg));
  EXPECT_THAT(msg, StartsWith("Erro conectado em exportador@" + s.host + ":" + std::to_string(s.port) + "/" +
                              database() + " - "));
  EXPECT_THAT(msg, HasSubstr("Access denied"));
}

TEST_F(ModuloExportacaoTest, ValidaPeriodoComDataHora) {
  Sonda sonda(relogio_);
  const core::DateTime agora = relogio_.now();
  // Starts as "x" so that the last check shows a passing period clears the message.
  std::string msg = "x";
  // A start one second past now fails even though it lies before the end.
  EXPECT_FALSE(sonda.Valida_Periodo(agora.addSeconds(1), agora.addDays(2), msg));
  EXPECT_EQ(msg, "Data inicial não pode ser maior que a data atual");
  EXPECT_FALSE(sonda.Valida_Periodo(agora.addDays(-1), agora.addDays(-2), msg));
  EXPECT_EQ(msg, "Data inicial não pode ser maior que a data final");
  // A start equal to both the end and now is accepted, so both bounds are inclusive.
  EXPECT_TRUE(sonda.Valida_Periodo(agora, agora, msg));
  EXPECT_EQ(msg, "");
}

// The period is rejected before anything is recorded: no progress line, no file name and no file.
TEST_F(ModuloExportacaoTest, PeriodoInvalidoNaoEscreveNada) {
  TMD_BRF brf(relogio_);
  PreparaBRF(brf);
  std::string msg;
  ASSERT_TRUE(Inicializa(brf, msg)) << msg;
  const core::DateTime amanha = relogio_.now().addDays(1);
  EXPECT_FALSE(brf.Exporta_Vendas(amanha, amanha, msg));
  EXPECT_EQ(msg, "Data inicial não pode ser maior que a data atual");
  EXPECT_TRUE(progresso_.empty());
  EXPECT_TRUE(brf.Nomes_Arqs.empty());
  EXPECT_TRUE(ArquivosNaPasta(pasta_.path()).empty());
}

TEST_F(ModuloExportacaoTest, NaoInicializadoAntesAposFalhaEAposFinalizar) {
  // Today to today is a valid period, so every refusal below must come from the not-initialised
  // check.
  const core::DateTime hoje = relogio_.now().date();
  auto confere = [&](TMD_BRF& brf, const char* quando) {
    SCOPED_TRACE(quando);
    std::string msg;
    EXPECT_FALSE(brf.Exporta_Vendas(hoje, hoje, msg));
    EXPECT_EQ(msg, "Rotinas de exportações não inicializadas");
    // Cleared so that the next expectation shows Exporta_Estoque sets the message itself.
    msg.clear();
    EXPECT_FALSE(brf.Exporta_Estoque(hoje, hoje, msg));
    EXPECT_EQ(msg, "Rotinas de exportações não inicializadas");
    EXPECT_FALSE(brf.Exporta_Clientes(hoje, hoje, msg));
    EXPECT_FALSE(brf.Exporta_Forca_Vendas(hoje, hoje, msg));
    EXPECT_FALSE(brf.Exporta_Produtos(hoje, msg));
    EXPECT_EQ(msg, "Rotinas de exportações não inicializadas");
    EXPECT_TRUE(brf.Nomes_Arqs.empty());
  };
  // Three states are checked in turn: never initialised, after a rejected Inicializa and after
  // Finaliza_Exportacao.
  TMD_BRF brf(relogio_);
  PreparaBRF(brf);
  confere(brf, "antes");
  std::string msg;
  brf.Sigla_Loja = "ab";
  EXPECT_FALSE(Inicializa(brf, msg));
  confere(brf, "após falha");
  brf.Sigla_Loja = "abc";
  ASSERT_TRUE(Inicializa(brf, msg)) << msg;
  brf.Finaliza_Exportacao();
  confere(brf, "após finalizar");
  EXPECT_TRUE(progresso_.empty());
  EXPECT_TRUE(ArquivosNaPasta(pasta_.path()).empty());

  // A Neogrid module that was never initialised refuses both the export and the header.
  TMD_Neogrid neogrid(relogio_);
  EXPECT_FALSE(neogrid.Exporta_Dados(msg));
  EXPECT_EQ(msg, "Rotinas de exportações não inicializadas");
  EXPECT_FALSE(neogrid.Monta_Cabecalho(msg));
  EXPECT_EQ(msg, "Rotinas de exportações não inicializadas");
}

TEST_F(ModuloExportacaoTest, FinalizaRelataErrosPorArquivo) {
  Sonda sonda(relogio_);
  Prepara(sonda);
  sonda.Conclui_Inicializacao();
  // There are two errors for A.txt and one for B.txt. The report prints a 19-dash line before each
  // new file rather than before each error, framed by lines of 40 equal signs.
  sonda.Registra_Erro("Força de Vendas", "A.txt", "erro 1");
  sonda.Registra_Erro("Força de Vendas", "A.txt", "erro 2");
  sonda.Registra_Erro("Força de Vendas", "B.txt", "erro 3");
  sonda.Finaliza_Exportacao();
  const std::string iguais(40, '='), tracos(19, '-');
  EXPECT_THAT(TextosProgresso(),
              ElementsAre(iguais, "Ocorrem os seguintes erros na exportação", iguais, tracos,
                          "Rotina: Força de Vendas - Arquivo: A.txt", "Mensagem de Erro: erro 1",
                          "Rotina: Força de Vendas - Arquivo: A.txt", "Mensagem de Erro: erro 2", tracos,
                          "Rotina: Força de Vendas - Arquivo: B.txt", "Mensagem de Erro: erro 3", iguais));
  // The report lines carry no progress: on each line the two counts sum to zero.
  for (const auto& l : progresso_) EXPECT_EQ(l.atual + l.total, 0);
  // Finalising closes the error table and drops the initialised state.
  EXPECT_FALSE(sonda.Erros_Table.active());
  EXPECT_FALSE(sonda.Inicializado());

  progresso_.clear();
  // A second Finaliza_Exportacao prints nothing, and so does one after an initialisation with no
  // errors.
  sonda.Finaliza_Exportacao();
  EXPECT_TRUE(progresso_.empty());
  sonda.Conclui_Inicializacao();
  sonda.Finaliza_Exportacao();
  EXPECT_TRUE(progresso_.empty());
}

TEST_F(ModuloExportacaoTest, GravaArquivoEmWindows1252SubstituindoOAnterior) {
  Sonda sonda(relogio_);
  const std::string nome = pasta_.file("saida.txt");
  // The old file is longer than the new content, so any leftover tail would show if the write did
  // not replace the whole file.
  testsupport::writeWholeFile(nome, "conteúdo antigo bem mais longo que o novo\r\n");
  sonda.fSL = {"Padrão São João", "", "fim"};
  sonda.Grava_Arquivo(nome);
  // Each line ends in CRLF, the empty line included, and each accented letter is written as one
  // byte.
  EXPECT_EQ(testsupport::readWholeFile(nome), "Padr\xE3o S\xE3o Jo\xE3o\r\n\r\nfim\r\n");
  // Only the target file remains in the folder.
  EXPECT_THAT(ArquivosNaPasta(pasta_.path()), ElementsAre("saida.txt"));

  sonda.fSL.clear();
  // Writing no lines gives an empty file.
  sonda.Grava_Arquivo(nome);
  EXPECT_EQ(testsupport::readWholeFile(nome), "");

  // A missing folder raises std::runtime_error carrying the system's reason.
  try {
    sonda.Grava_Arquivo(pasta_.file("nao-existe/saida.txt"));
    FAIL() << "gravou numa pasta inexistente";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
  }
}

}  // namespace
