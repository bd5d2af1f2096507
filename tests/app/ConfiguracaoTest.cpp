/*
 * Tests TConfiguracao against a real INI file in a temporary directory. Each test writes the
 * file's bytes, loads them through the fixture's Carregada (Carrega with a fixed clock and
 * screen), then checks the loaded fields, the returned warnings and the file's bytes afterwards.
 * Descreve flattens a whole configuration into text so that one comparison covers every field.
 * Later tests cover the individual writers, the close-time merge against a file edited meanwhile,
 * password protection with its key file, and the external password tool run through popen.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/Configuracao.h"
#include "platform/ini/IniFile.h"
#include "platform/ini/IniLock.h"
#include "platform/ini/ProtectedValue.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Fixed load time from which every default date is derived: the last run becomes 16/12/2024 at the
// default hour 8, and the balance update becomes 16/12/2024 00:00:00.
const core::DateTime kAgora = core::DateTime::fromDateTime(2024, 12, 16, 10, 30, 0);
// Window 961x516 on a 1920x1080 screen, so centring gives Top (1080-516)/2 = 282 and Left
// (1920-961)/2 = 479.5, truncated to 479. This is the 282|479|961|516 line expected whenever the
// placement is unset.
const TJanela_Padrao kJanela{961, 516, 1920, 1080};

class ConfiguracaoTest : public ::testing::Test {
 protected:
  void Escreve(const std::string& texto) { testsupport::writeWholeFile(ini_, texto); }
  std::string Le() const { return testsupport::readWholeFile(ini_); }
  // Constructs a configuration on the fixture's file and runs the full load. The warnings are
  // copied out only when a vector is passed, so callers that ignore them can pass nothing.
  TConfiguracao Carregada(std::vector<std::string>* Avisos = nullptr) {
    TConfiguracao c(ini_);
    auto a = c.Carrega(kAgora, kJanela);
    if (Avisos) *Avisos = a;
    return c;
  }

  // Must stay declared first, because dir_ and ini_ are initialised from it and members initialise
  // in declaration order.
  testsupport::TempDir tmp_{"cfg"};
  const fs::path& dir_ = tmp_.path();
  std::string ini_ = tmp_.file("Tessovarin.ini");
};

// Every value of the configuration, one line per key, to compare whole configurations.
std::string Descreve(const TConfiguracao& c) {
  std::ostringstream o;
  // Milliseconds are appended so that two dates differing only below the second still compare
  // unequal.
  auto dt = [](const core::DateTime& d) { return ini::formatDateTime(d) + "." + std::to_string(d.msec()); };
  o << c.Conexao.Servidor << '|' << c.Conexao.Porta << '|' << c.Conexao.Base_Dados << '|' << c.Conexao.Usuario
    << '|' << c.Conexao.Senha << '\n';
  // Both the joined text and the count are printed, because joining drops blank entries while the
  // count shows whether they are still held in memory.
  o << c.Email.Ativar_Email << '|' << Linhas_Para_Emails(c.Email.Emails) << '|' << c.Email.Emails.size()
    << '|' << c.Email.SMTP << '|' << c.Email.Porta_SMTP << '|' << c.Email.Conta_SMTP << '|'
    << c.Email.Senha_SMTP << '|' << c.Email.SSL << '|' << c.Email.TLS << '\n';
  o << c.REST.Usar_Servidor_REST << '|' << c.REST.Porta_Servidor << '|' << c.REST.Impressora_Etiquetas_UniMov
    << '|' << c.REST.Impressora_Etiquetas_Caixas << '|' << c.REST.Impressora_Etiquetas_PCP << '|'
    << c.REST.Usuario_REST << '|' << c.REST.Id_Balanca_PCP << '|' << c.REST.Senha_REST << '\n';
  o << c.Tarefas.Avisos_Vencimentos << '|' << c.Tarefas.Exportacoes_Automaticas << '|'
    << c.Tarefas.Backup_Automatico << '|' << c.Tarefas.Ativar_Cresce_Vendas << '|' << c.Tarefas.Hora_Execucao
    << '|' << dt(c.Tarefas.Data_Ultima_Execucao) << '|' << dt(c.Tarefas.Ultima_Atualizacao_Saldo) << '\n';
  o << c.Backup.Path << '|' << c.Backup.Usar_Data_Nome_Arquivo << '\n';
  o << c.Update.Ultimo_Arquivo << '|' << c.Update.Usuario_FTP << '|' << c.Update.Senha_FTP << '\n';
  o << c.WindowTcpSrv.Top << '|' << c.WindowTcpSrv.Left << '|' << c.WindowTcpSrv.Width << '|'
    << c.WindowTcpSrv.Height << '\n';
  return o.str();
}

// A missing file loads with no warnings. Only the two schedule keys are written, the new file gets
// mode 0600, and no key file appears because no password was stored.
TEST_F(ConfiguracaoTest, AFreshInstallGetsTheDefaultsAndOnlyTheSchedule) {
  std::vector<std::string> Avisos;
  TConfiguracao c = Carregada(&Avisos);
  EXPECT_TRUE(Avisos.empty());
  ASSERT_FALSE(c.Email.Emails.empty()) << "the maker's support mailbox";
  // The default recipient is replaced by a placeholder so the expected text does not depend on it.
  c.Email.Emails = {"<suporte>"};
  EXPECT_EQ(Descreve(c),
            "localhost|3306|Bremfold|root|\n"
            "1|<suporte>|1||465|||1|1\n"
            "0|8082||||bremrest|0|\n"
            "0|0|0|0|8|16/12/2024 08:00:00.0|16/12/2024 00:00:00.0\n"
            "|0\n"
            "||\n"
            "282|479|961|516\n");
  EXPECT_EQ(Le(), "[Tarefas]\nHora_Execucao=8\nData_Ultima_Execucao=16/12/2024 08:00:00\n");
  struct stat st {};
  ASSERT_EQ(::stat(ini_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(c.Arquivo_Chave())) << "no password was written";
}

// Section and key names match in any letter case, values are trimmed unless quoted, and an unknown
// section such as [Outra] is kept untouched.
TEST_F(ConfiguracaoTest, AFileWrittenByHandWithPlainPasswords) {
  const std::string texto =
      "; escrito à mão\n"
      "[conexao]\n"
      "  servidor =  db.loja.local  \n"
      "porta=3307\n"
      "BASE_DADOS=Loja01\n"
      "usuario=tess\n"
      "senha =  minha senha  \n"
      "[EMAIL]\n"
      "ativar_email=0\n"
      "emails= a@x.com , b@y.com,\n"
      "smtp=smtp.loja.test\n"
      "porta_smtp=abc\n"
      "conta_smtp=conta@loja.test\n"
      "senha_smtp=\"  com brancos \"\n"
      "ssl=0\n"
      "tls=2\n"
      "[Rest]\n"
      "usar_servidor_rest=1\n"
      "porta_servidor= 9090\n"
      "impressora_etiquetas_pcp=Zebra PCP\n"
      "id_balanca_pcp=8589934597\n"
      "usuario_rest=api\n"
      "senha_rest=resto\n"
      "[tarefas]\n"
      "backup_automatico=1\n"
      "HORA_EXECUCAO=6\n"
      "data_ultima_execucao=17/12/2024 06:00:00\n"
      "ultima_atualizacao_saldo=16/12/2024 09:15:00\n"
      "[backup]\n"
      "path=/var/backups/loja\n"
      "usar_data_nome_arquivo=1\n"
      "[update]\n"
      "usuario_ftp=ftpuser\n"
      "senha_ftp=ftp senha\n"
      "[windowtcpsrv]\n"
      "width=800\n"
      "top=10\n"
      "[Outra]\n"
      "fica=sim\n";
  Escreve(texto);
  std::vector<std::string> Avisos;
  TConfiguracao c = Carregada(&Avisos);
  // Only the non-numeric SMTP port warns. The expected text shows tls=2 read as on, and
  // Id_Balanca_PCP, which is above the 32-bit range, read whole.
  EXPECT_EQ(Avisos, (std::vector<std::string>{
                        "Configuração: [Email] Porta_SMTP=\"abc\" não é um número inteiro; usado 465"}));
  // The window line centres using the width read: Left = (1920-800)/2 = 560, Top comes from the
  // file as 10, and Height keeps its default 516.
  EXPECT_EQ(Descreve(c),
            "db.loja.local|3307|Loja01|tess|minha senha\n"
            "0|a@x.com,b@y.com|3|smtp.loja.test|465|conta@loja.test|  com brancos |0|1\n"
            "1|9090|||Zebra PCP|api|8589934597|resto\n"
            "0|0|1|0|6|17/12/2024 06:00:00.0|16/12/2024 09:15:00.0\n"
            "/var/backups/loja|1\n"
            "|ftpuser|ftp senha\n"
            "10|560|800|516\n");
  // In memory, the empty entry after the trailing comma is kept (count 3), while the joined text
  // above drops it.
  EXPECT_EQ(c.Email.Emails, (std::vector<std::string>{"a@x.com", "b@y.com", ""}));
  EXPECT_EQ(Le(), texto) << "loading writes nothing when the schedule is set";
}

// Hours outside 0-23 (24, -1, 8.5) and the "not set" value 65535 all become 8 and are written
// back. A valid date already present is kept; an empty or unreadable date becomes today at the
// chosen hour and is written, so hour 0 gives 16/12/2024 00:00:00.
TEST_F(ConfiguracaoTest, AnHourOutsideTheDayCountsAsUnset) {
  struct Caso {
    const char* hora;
    const char* data;
    int hora_esperada;
    core::DateTime data_esperada;
    // These flags say whether loading rewrites each key; when false, the file must still hold the
    // text exactly as written.
    bool grava_hora, grava_data;
  } casos[] = {
      {"65535", "17/12/2024 06:00:00", 8, core::DateTime::fromDateTime(2024, 12, 17, 6, 0, 0), true, false},
      {"24", "", 8, core::DateTime::fromDateTime(2024, 12, 16, 8, 0, 0), true, true},
      {"-1", "ontem", 8, core::DateTime::fromDateTime(2024, 12, 16, 8, 0, 0), true, true},
      {"8.5", "30/12/1899", 8, core::DateTime::fromDateTime(2024, 12, 16, 8, 0, 0), true, true},
      {"0", "", 0, core::DateTime::fromDateTime(2024, 12, 16, 0, 0, 0), false, true},
      {"23", "", 23, core::DateTime::fromDateTime(2024, 12, 16, 23, 0, 0), false, true},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(std::string(k.hora) + " / " + k.data);
    // Both keys are always present, even when the date is empty, so the outcome depends only on
    // their values.
    Escreve(std::string("[Tarefas]\nHora_Execucao=") + k.hora + "\nData_Ultima_Execucao=" + k.data + "\n");
    TConfiguracao c = Carregada();
    EXPECT_EQ(c.Tarefas.Hora_Execucao, k.hora_esperada);
    EXPECT_EQ(c.Tarefas.Data_Ultima_Execucao, k.data_esperada);
    ini::IniFile f(ini_);
    EXPECT_EQ(f.readString("Tarefas", "Hora_Execucao", ""), k.grava_hora ? "8" : k.hora);
    EXPECT_EQ(f.readString("Tarefas", "Data_Ultima_Execucao", ""),
              k.grava_data ? ini::formatDateTime(k.data_esperada) : k.data);
  }
}

// An administrator's mistakes: one warning each, naming section, key, text and the value used;
// the file keeps his text (but for the schedule, which start-up puts right), also through a close
// request that finds nothing changed.
TEST_F(ConfiguracaoTest, EachMistakeInTheFileGetsItsWarningWithTheValueUsed) {
  using Valor = std::string (*)(const TConfiguracao&);
  // Long enough to show that a warning quotes only the first 80 characters, followed by "...".
  const std::string longo(200, 'x');
  // An out-of-range port warns but keeps the number read (0, 99999, -25), while a non-number falls
  // back to the default. Schedule errors end in "gravado no arquivo" and are rewritten, hence
  // mantido false. An unknown key names the nearest known key only when one is close.
  struct Caso {
    std::string texto;
    std::vector<std::string> avisos;
    Valor valor;
    std::string usado;
    bool mantido;  // the file keeps the line as written
  } casos[] = {
      {"[Conexao]\nPorta=abc\n",
       {"Configuração: [Conexao] Porta=\"abc\" não é um número inteiro; usado 3306"},
       [](const TConfiguracao& c) { return std::to_string(c.Conexao.Porta); },
       "3306",
       true},
      {"[Conexao]\nPorta=0\n",
       {"Configuração: [Conexao] Porta=\"0\" fora do intervalo 1-65535; usado 0"},
       [](const TConfiguracao& c) { return std::to_string(c.Conexao.Porta); },
       "0",
       true},
      {"[REST]\nPorta_Servidor=99999\n",
       {"Configuração: [REST] Porta_Servidor=\"99999\" fora do intervalo 1-65535; usado 99999"},
       [](const TConfiguracao& c) { return std::to_string(c.REST.Porta_Servidor); },
       "99999",
       true},
      {"[Email]\nPorta_SMTP=-25\n",
       {"Configuração: [Email] Porta_SMTP=\"-25\" fora do intervalo 1-65535; usado -25"},
       [](const TConfiguracao& c) { return std::to_string(c.Email.Porta_SMTP); },
       "-25",
       true},
      {"[Email]\nSSL=sim\n",
       {"Configuração: [Email] SSL=\"sim\" não é um número (0 = desligado, 1 = ligado); usado 1"},
       [](const TConfiguracao& c) { return std::to_string(c.Email.SSL); },
       "1",
       true},
      {"[REST]\nId_Balanca_PCP=1e3\n",
       {"Configuração: [REST] Id_Balanca_PCP=\"1e3\" não é um número inteiro; usado 0"},
       [](const TConfiguracao& c) { return std::to_string(c.REST.Id_Balanca_PCP); },
       "0",
       true},
      {"[WindowTcpSrv]\nWidth=" + longo + "\n",
       {"Configuração: [WindowTcpSrv] Width=\"" + longo.substr(0, 80) +
        "...\" não é um número inteiro; usado 961"},
       [](const TConfiguracao& c) { return std::to_string(c.WindowTcpSrv.Width); },
       "961",
       true},
      {"[Tarefas]\nHora_Execucao=25:99\nData_Ultima_Execucao=17/12/2024 06:00:00\n",
       {"Configuração: [Tarefas] Hora_Execucao=\"25:99\" não é uma hora válida (0-23); usado 8, gravado no "
        "arquivo"},
       [](const TConfiguracao& c) { return std::to_string(c.Tarefas.Hora_Execucao); },
       "8",
       false},
      {"[Tarefas]\nHora_Execucao=6\nData_Ultima_Execucao=32/13/2026 08:00:00\n",
       {"Configuração: [Tarefas] Data_Ultima_Execucao=\"32/13/2026 08:00:00\" não é uma data e hora válida "
        "(dd/mm/aaaa hh:mm:ss); usado 16/12/2024 06:00:00, gravado no arquivo"},
       [](const TConfiguracao& c) { return ini::formatDateTime(c.Tarefas.Data_Ultima_Execucao); },
       "16/12/2024 06:00:00",
       false},
      {"[Tarefas]\nUltima_Atualizacao_Saldo=ontem\n",
       {"Configuração: [Tarefas] Ultima_Atualizacao_Saldo=\"ontem\" não é uma data e hora válida "
        "(dd/mm/aaaa hh:mm:ss); usado 16/12/2024 00:00:00"},
       [](const TConfiguracao& c) { return ini::formatDateTime(c.Tarefas.Ultima_Atualizacao_Saldo); },
       "16/12/2024 00:00:00",
       true},
      {"[REST]\nUsar_Servidor_RST=1\n",
       {"Configuração: [REST] Usar_Servidor_RST não é uma chave conhecida, ignorada; seria "
        "Usar_Servidor_REST?"},
       [](const TConfiguracao& c) { return std::to_string(c.REST.Usar_Servidor_REST); },
       "0",
       true},
      {"[Conexao]\nprta=3307\n",
       {"Configuração: [Conexao] prta não é uma chave conhecida, ignorada; seria Porta?"},
       [](const TConfiguracao& c) { return std::to_string(c.Conexao.Porta); },
       "3306",
       true},
      {"[Backup]\nCaminho=/srv/copias\n",
       {"Configuração: [Backup] Caminho não é uma chave conhecida, ignorada"},
       [](const TConfiguracao& c) { return c.Backup.Path; },
       "",
       true},
      // Not mistakes: an empty value, the hour's "not set", another letter case, another section.
      {"[Conexao]\nPorta=\n[Tarefas]\nHora_Execucao=65535\n[rest]\nporta_SERVIDOR=9090\n[Outra]\nPrta=1\n",
       {},
       [](const TConfiguracao& c) {
         // The empty Porta keeps the default 3306. This case has mantido false only because
         // Hora_Execucao=65535 is rewritten as 8.
         return std::to_string(c.Conexao.Porta) + " " + std::to_string(c.REST.Porta_Servidor);
       },
       "3306 9090",
       false},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.texto);
    Escreve(k.texto);
    std::vector<std::string> Avisos;
    TConfiguracao c = Carregada(&Avisos);
    EXPECT_EQ(Avisos, k.avisos);
    EXPECT_EQ(k.valor(c), k.usado);
    // With nothing changed in the program, the close request must leave the administrator's text
    // in place. Only a prefix is compared because start-up may append the schedule keys after it.
    c.Grava_Alteracoes();
    if (k.mantido) {
      EXPECT_EQ(Le().substr(0, k.texto.size()), k.texto);
    } else {
      // A second load must find the schedule already corrected by the first one, so no warning
      // repeats.
      Carregada(&Avisos);
      EXPECT_TRUE(Avisos.empty()) << "put right at the first start";
    }
  }
}

// The encodings a file is read in: each gives the same keys; one not in UTF-8 gets a warning, and
// the first write turns the whole file into UTF-8 (a byte-order mark kept).
TEST_F(ConfiguracaoTest, EachEncodingReadsItsKeysAndTheFirstWriteMakesTheFileUtf8) {
  // Target content with CRLF line ends. Every encoding below must decode to these keys, and the
  // first write must produce exactly these bytes.
  const std::string texto = "[Conexao]\r\nUsuario=joão\r\n[Email]\r\nAtivar_Email=0\r\nSMTP=€uro\r\n";
  // Builds UTF-16 after its byte-order mark by splitting each code point into two bytes. This is
  // valid only because every character here, € included, fits in 16 bits.
  const auto utf16 = [](bool big) {
    std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char32_t ch :
         std::u32string{U"[Conexao]\r\nUsuario=joão\r\n[Email]\r\nAtivar_Email=0\r\nSMTP=€uro\r\n"}) {
      const char alto = static_cast<char>(ch >> 8), baixo = static_cast<char>(ch & 0xFF);
      bytes += big ? std::string{alto, baixo} : std::string{baixo, alto};
    }
    return bytes;
  };
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    const char* nome;
    std::string bytes;
    std::string aviso;  // after the file's name
    // Bytes expected before the text after the first write: a UTF-8 byte-order mark when the
    // source had any byte-order mark, otherwise nothing.
    std::string gravado_inicio;
  } casos[] = {
      {"UTF-8", texto, "", ""},
      {"UTF-8 with a BOM", bom + texto, "", bom},
      {"UTF-16 LE", utf16(false), " está em UTF-16 LE; lido como UTF-16", bom},
      {"UTF-16 BE", utf16(true), " está em UTF-16 BE; lido como UTF-16", bom},
      {"Windows-1252", "[Conexao]\r\nUsuario=jo\xE3o\r\n[Email]\r\nAtivar_Email=0\r\nSMTP=\x80uro\r\n",
       " não é UTF-8; lido como Windows-1252", ""},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.nome);
    Escreve(k.bytes);
    std::vector<std::string> Avisos;
    TConfiguracao c(ini_);
    // Le only reads, which is what the following "reading writes nothing" check relies on.
    Avisos = c.Le(kAgora, kJanela);
    EXPECT_EQ(c.Conexao.Usuario, "joão");
    EXPECT_EQ(c.Email.SMTP, "€uro");
    EXPECT_FALSE(c.Email.Ativar_Email);
    if (k.aviso.empty())
      EXPECT_TRUE(Avisos.empty());
    else
      EXPECT_EQ(Avisos, (std::vector<std::string>{"Configuração: o arquivo " + ini_ + k.aviso +
                                                  ", e a primeira gravação o converte todo para UTF-8"}));
    EXPECT_EQ(Le(), k.bytes) << "reading writes nothing";
    // Completa adds the missing schedule. The expected text shows the whole file converted, its
    // CRLF line ends carried into the new section, and a blank line before it.
    c.Completa(kAgora);
    EXPECT_EQ(Le(), k.gravado_inicio + texto +
                        "\r\n[Tarefas]\r\nHora_Execucao=8\r\nData_Ultima_Execucao=16/12/2024 08:00:00\r\n");
    // After conversion, a fresh read finds plain UTF-8 and gives no warning.
    EXPECT_TRUE(TConfiguracao(ini_).Le(kAgora, kJanela).empty());
  }
}

TEST_F(ConfiguracaoTest, EveryKeyRoundTrips) {
  TConfiguracao c(ini_);
  // Aggregate order follows the struct's fields. The recipient with a leading blank and the REST
  // password containing '=', ';' and '#' check that values survive the INI syntax.
  c.Email = {false, {"a@x.test", " b@y.test"}, "smtp.x.test", 587, "conta@x.test", "senha smtp", false, true};
  // 4294967301 exceeds 32 bits, so Id_Balanca_PCP must be kept as 64 bits.
  c.REST = {true, 9191, "Uni", "Caixas", "PCP", "restuser", 4294967301LL, "senha=rest;#"};
  c.Tarefas.Avisos_Vencimentos = c.Tarefas.Exportacoes_Automaticas = c.Tarefas.Backup_Automatico =
      c.Tarefas.Ativar_Cresce_Vendas = true;
  c.Tarefas.Hora_Execucao = 5;
  c.Tarefas.Data_Ultima_Execucao = core::DateTime::fromDateTime(2024, 12, 17, 5, 0, 0);
  c.Tarefas.Ultima_Atualizacao_Saldo = core::DateTime::fromDateTime(2024, 12, 16, 9, 59, 58);
  c.Backup = {"/srv/cópias", true};
  c.WindowTcpSrv = {-20, 30, 1000, 700};
  // A folder cannot be deleted as the old executable, so the key survives the next start.
  fs::create_directories(dir_ / "Tessovarin_001" / "x");
  c.Update.Ultimo_Arquivo = (dir_ / "Tessovarin_001").string();
  // Each writer stores only its own keys; together they cover every key except the connection and
  // the FTP account.
  c.Grava();
  c.Grava_Janela();
  c.Grava_Agenda();
  c.Grava_Ultima_Atualizacao_Saldo();
  c.Grava_Ultimo_Arquivo();
  // The keys the program never writes: by hand and with the password tool's routine.
  {
    ini::IniFile f(ini_);
    f.writeString("Conexao", "Servidor", "10.0.0.5");
    f.writeInteger("Conexao", "Porta", 3310);
    f.writeString("Conexao", "Base_Dados", "Loja02");
    f.writeString("Conexao", "Usuario", "tessovarin");
    f.writeString("Update", "Usuario_FTP", "ftp");
    f.updateFile();
  }
  // Section and key match in any case ("update", "SENHA_FTP"). True means the value was stored
  // protected under the installation's key file.
  ASSERT_TRUE(Grava_Senha_Protegida(ini_, "Conexao", "Senha", "senha do banco"));
  ASSERT_TRUE(Grava_Senha_Protegida(ini_, "update", "SENHA_FTP", "senha ftp"));
  // The in-memory copy is mirrored so that Descreve compares equal with what is read back.
  c.Conexao = {"10.0.0.5", 3310, "Loja02", "tessovarin", "senha do banco"};
  c.Update.Usuario_FTP = "ftp";
  c.Update.Senha_FTP = "senha ftp";

  std::vector<std::string> Avisos;
  TConfiguracao lida = Carregada(&Avisos);
  EXPECT_TRUE(Avisos.empty());
  EXPECT_EQ(Descreve(lida), Descreve(c));

  const std::string texto = Le();
  // No password may appear in plain text anywhere in the file.
  for (const char* plain : {"senha smtp", "senha=rest", "senha do banco", "senha ftp"})
    EXPECT_EQ(texto.find(plain), std::string::npos) << plain;
  ini::IniFile f(ini_);
  for (auto [s, k] : {std::pair{"Conexao", "Senha"},
                      {"Email", "Senha_SMTP"},
                      {"REST", "Senha_REST"},
                      {"Update", "Senha_FTP"}})
    EXPECT_TRUE(ini::isProtectedValue(f.readString(s, k, ""))) << s << "/" << k;
  struct stat st {};
  // Storing the protected passwords created the key file, which must be readable only by its
  // owner.
  ASSERT_EQ(::stat(c.Arquivo_Chave().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfiguracaoTest, EachWriterWritesItsKeysInItsOrder) {
  TConfiguracao c(ini_);
  c.Email.Emails = {"a@x.test", "b@x.test"};
  // Grava writes Email, REST, the Tarefas flags and Backup, with a blank line between sections. It
  // writes neither the connection, the schedule nor the window.
  c.Grava();
  EXPECT_EQ(
      Le(),
      "[Email]\nAtivar_Email=1\nEmails=a@x.test,b@x.test\nSMTP=\nPorta_SMTP=465\nConta_SMTP=\n"
      "Senha_SMTP=\nSSL=1\nTLS=1\n\n"
      "[REST]\nUsar_Servidor_REST=0\nPorta_Servidor=8082\nImpressora_Etiquetas_UniMov=\n"
      "Impressora_Etiquetas_Caixas=\nImpressora_Etiquetas_PCP=\nUsuario_REST=bremrest\nId_Balanca_PCP=0\n"
      "Senha_REST=\n\n"
      "[Tarefas]\nAvisos_Vencimentos=0\nExportacoes_Automaticas=0\nBackup_Automatico=0\n"
      "Ativar_Cresce_Vendas=0\n\n"
      "[Backup]\nPath=\nUsar_Data_Nome_Arquivo=0\n");
  // The file is removed so that each writer's output is seen on its own.
  fs::remove(ini_);
  c.WindowTcpSrv = {1, 2, 3, 4};
  c.Grava_Janela();
  EXPECT_EQ(Le(), "[WindowTcpSrv]\nTop=1\nLeft=2\nWidth=3\nHeight=4\n");
  fs::remove(ini_);
  c.Tarefas.Hora_Execucao = 7;
  c.Tarefas.Data_Ultima_Execucao = core::DateTime::fromDateTime(2024, 12, 17, 7, 0, 0);
  c.Grava_Agenda();
  c.Tarefas.Ultima_Atualizacao_Saldo = core::DateTime::fromDateTime(2024, 12, 16, 10, 0, 0);
  c.Grava_Ultima_Atualizacao_Saldo();
  c.Tarefas.Data_Ultima_Execucao = core::DateTime::fromDateTime(2024, 12, 18, 7, 0, 0);
  // Updates the existing key in place, so the file holds 18/12 while keeping the key order set by
  // the two earlier writers.
  c.Grava_Data_Ultima_Execucao();
  EXPECT_EQ(Le(),
            "[Tarefas]\nHora_Execucao=7\nData_Ultima_Execucao=18/12/2024 07:00:00\n"
            "Ultima_Atualizacao_Saldo=16/12/2024 10:00:00\n");
  // All passwords are empty, so no key file is created.
  EXPECT_FALSE(fs::exists(c.Arquivo_Chave()));
}

TEST_F(ConfiguracaoTest, TheRecipientsRule) {
  struct Caso {
    std::string texto;
    std::vector<std::string> linhas;
    std::string gravado;
  } casos[] = {
      {"", {}, ""},
      {"a@x.test", {"a@x.test"}, "a@x.test"},
      {"a@x.test, b@y.test", {"a@x.test", " b@y.test"}, "a@x.test, b@y.test"},
      {"a@x.test ,b@y.test,", {"a@x.test", "b@y.test", ""}, "a@x.test,b@y.test"},
      {" , a@x.test", {"", " a@x.test"}, " a@x.test"},
      {",,", {"", "", ""}, ""},
  };
  for (const auto& k : casos) {
    EXPECT_EQ(Emails_Para_Linhas(k.texto), k.linhas) << k.texto;
    EXPECT_EQ(Linhas_Para_Emails(k.linhas), k.gravado) << k.texto;
  }
  // Saved and read back through the file, a leading blank survives.
  TConfiguracao c(ini_);
  c.Email.Emails = {"", " a@x.test", "  "};
  c.Grava();
  EXPECT_EQ(Carregada().Email.Emails, (std::vector<std::string>{" a@x.test"}));
}

TEST_F(ConfiguracaoTest, TheWindowPlacement) {
  struct Caso {
    const char* secao;
    TJanela_Padrao janela;
    TConfiguracao::TWindowTcpSrv esperado;  // Top, Left, Width, Height
  } casos[] = {
      {"", kJanela, {282, 479, 961, 516}},
      {"Width=1201\nHeight=801\n", kJanela, {139, 359, 1201, 801}},  // centred with the size read
      {"Top=5\nLeft=-7\nWidth=640\nHeight=480\n", kJanela, {5, -7, 640, 480}},
      {"Width=abc\nTop=\n", kJanela, {282, 479, 961, 516}},
      {"", {961, 516, 700, 400}, {-58, -130, 961, 516}},  // a screen smaller than the window
  };
  // Centring uses the size read: Width=1201, Height=801 gives Top (1080-801)/2 = 139 and Left
  // (1920-1201)/2 = 359. Non-numeric or empty values fall back to the defaults. A 700x400 screen
  // gives (400-516)/2 = -58 and (700-961)/2 = -130.5, truncated to -130.
  for (const auto& k : casos) {
    SCOPED_TRACE(k.secao);
    Escreve(std::string(
                "[Tarefas]\nHora_Execucao=8\nData_Ultima_Execucao=16/12/2024 08:00:00\n[WindowTcpSrv]\n") +
            k.secao);
    TConfiguracao c(ini_);
    c.Carrega(kAgora, k.janela);
    EXPECT_EQ(c.WindowTcpSrv.Top, k.esperado.Top);
    EXPECT_EQ(c.WindowTcpSrv.Left, k.esperado.Left);
    EXPECT_EQ(c.WindowTcpSrv.Width, k.esperado.Width);
    EXPECT_EQ(c.WindowTcpSrv.Height, k.esperado.Height);
  }
}

// Loading deletes the file named by Ultimo_Arquivo and clears the key. When the deletion fails,
// here on a non-empty folder, both the value and the key remain.
TEST_F(ConfiguracaoTest, ThePreviousExecutableIsDeletedAtStart) {
  const std::string antigo = (dir_ / "Tessovarin_001").string();
  const std::string pasta = (dir_ / "pasta_cheia").string();
  // The folder holds a child, so it cannot be removed as a file.
  fs::create_directories(fs::path(pasta) / "x");
  struct Caso {
    const char* que;
    std::string arquivo;
    bool cria;
    bool fica;
  } casos[] = {
      {"a file that can be deleted", antigo, true, false},
      {"a file already gone", antigo, false, false},
      {"something that cannot be deleted", pasta, false, true},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.que);
    // Only the first case creates the file; the second reuses a path the first case already
    // deleted.
    if (k.cria) std::ofstream(k.arquivo) << "velho";
    Escreve(
        "[Tarefas]\nHora_Execucao=8\nData_Ultima_Execucao=16/12/2024 08:00:00\n[Update]\nUltimo_Arquivo=" +
        k.arquivo + "\n");
    TConfiguracao c = Carregada();
    EXPECT_FALSE(fs::exists(antigo));
    EXPECT_EQ(c.Update.Ultimo_Arquivo, k.fica ? k.arquivo : "");
    // "<falta>" distinguishes a missing key from one written as empty.
    EXPECT_EQ(ini::IniFile(ini_).readString("Update", "Ultimo_Arquivo", "<falta>"), k.fica ? k.arquivo : "");
  }
  // Nothing to delete: the key is not created.
  Escreve("[Tarefas]\nHora_Execucao=8\nData_Ultima_Execucao=16/12/2024 08:00:00\n");
  // With no Update key, loading must not create the section at all.
  Carregada();
  EXPECT_FALSE(ini::IniFile(ini_).sectionExists("Update"));
}

TEST_F(ConfiguracaoTest, AProtectedPasswordThatCannotBeOpenedReadsEmptyWithAWarning) {
  // Protected under another installation's key.
  ini::PasswordProtector outra((dir_ / "outra.key").string());
  Escreve("[Conexao]\nSenha=" + outra.protect("x", "Conexao", "Senha") +
          "\n[Tarefas]\nHora_Execucao=8\nData_Ultima_Execucao=16/12/2024 08:00:00\n");
  std::vector<std::string> Avisos;
  TConfiguracao c = Carregada(&Avisos);
  EXPECT_EQ(c.Conexao.Senha, "");
  ASSERT_EQ(Avisos.size(), 1u);
  EXPECT_NE(Avisos[0].find("[Conexao] Senha"), std::string::npos) << Avisos[0];
  // Carrega_Conexao alone returns the same single warning, and again leaves the password empty.
  EXPECT_EQ(c.Carrega_Conexao(), Avisos);
}

// Protected storage is refused for keys that are not passwords: the file stays as written and no
// key file appears.
TEST_F(ConfiguracaoTest, OnlyPasswordKeysTakeAProtectedValue) {
  Escreve("[Email]\nSMTP=smtp.x.test\n");
  EXPECT_FALSE(Grava_Senha_Protegida(ini_, "Email", "SMTP", "x"));
  EXPECT_FALSE(Grava_Senha_Protegida(ini_, "Conexao", "Usuario", "x"));
  EXPECT_EQ(Le(), "[Email]\nSMTP=smtp.x.test\n");
  EXPECT_FALSE(fs::exists(ini::keyFileFor(ini_)));
}

// The close request against a file edited while the program ran: a key changed only in the file
// keeps its edit, one changed only in the program is written, a password still plain as read becomes
// protected, one edited in the file (plain or protected) stays as edited; with nothing left to write
// the file is not even replaced.
TEST_F(ConfiguracaoTest, TheCloseRequestWritesOnlyWhatChanged) {
  // Uses the key file belonging to this INI, so values it protects can be opened by the
  // configuration and vice versa.
  ini::PasswordProtector protecao(ini::keyFileFor(ini_));
  const std::string ftp_protegida = protecao.protect("ftp", "Update", "Senha_FTP");
  const std::string agenda = "[Tarefas]\nHora_Execucao=8\nData_Ultima_Execucao=16/12/2024 08:00:00\n";
  Escreve(
      "[Email]\nAtivar_Email=0\nEmails=a@x, b@y\nSenha_SMTP=plana smtp\n[REST]\nPorta_Servidor=8082\n"
      "Senha_REST=rest\n" +
      agenda + "[Backup]\nPath=/srv/bkp\n");
  // Loading records the values read; these are the base that later changes are measured against.
  TConfiguracao c = Carregada();

  // Edited while it runs (an editor, the password tool).
  const std::string rest_protegida = protecao.protect("nova rest", "REST", "Senha_REST");
  Escreve(
      "[Email]\nAtivar_Email=0\nEmails=c@z\nSenha_SMTP=plana smtp\n[REST]\nPorta_Servidor=9090\n"
      "Senha_REST=" +
      rest_protegida + "\n" + agenda + "[Backup]\nPath=/srv/novo\n");
  // Changed in the program, and its copy of the recipients box as the controls give it back.
  c.REST.Usuario_REST = "outro";
  // Joined, this equals the "a@x, b@y" read at load, so it counts as unchanged and the file's edit
  // "c@z" wins.
  c.Email.Emails = {"a@x", " b@y", ""};
  c.Grava_Alteracoes();

  ini::IniFile f(ini_);
  EXPECT_EQ(f.readString("Email", "Emails", ""), "c@z");
  EXPECT_EQ(f.readString("REST", "Porta_Servidor", ""), "9090");
  EXPECT_EQ(f.readString("Backup", "Path", ""), "/srv/novo");
  EXPECT_EQ(f.readString("REST", "Senha_REST", ""), rest_protegida);
  EXPECT_EQ(f.readString("REST", "Usuario_REST", ""), "outro");
  // A password still plain as it was read is rewritten in protected form, and opens to the same
  // text.
  const std::string smtp = f.readString("Email", "Senha_SMTP", "");
  EXPECT_TRUE(ini::isProtectedValue(smtp)) << smtp;
  EXPECT_EQ(protecao.reveal(smtp, "Email", "Senha_SMTP"), "plana smtp");
  // No other key of "Gravar" or the placement came in.
  for (const char* chave : {"SSL=", "TLS=", "Porta_SMTP=", "Usar_Servidor_REST=", "Avisos_Vencimentos=",
                            "Usar_Data_Nome_Arquivo=", "[WindowTcpSrv]"})
    EXPECT_EQ(Le().find(chave), std::string::npos) << chave;

  // A plain password typed in over the one read is the administrator's: it stays plain.
  {
    ini::IniFile g(ini_);
    g.writeString("Email", "Senha_SMTP", "outra plana");
    g.updateFile();
  }
  // An unchanged inode shows the file was neither rewritten through a new file nor replaced.
  struct stat antes {};
  ASSERT_EQ(::stat(ini_.c_str(), &antes), 0);
  const std::string texto = Le();
  c.Grava_Alteracoes();
  struct stat depois {};
  ASSERT_EQ(::stat(ini_.c_str(), &depois), 0);
  EXPECT_EQ(Le(), texto);
  EXPECT_EQ(depois.st_ino, antes.st_ino) << "nothing to write, yet the file was replaced";

  // A protected password left as it was is not written again (its nonce would change).
  Escreve("[Update]\nSenha_FTP=" + ftp_protegida + "\n[REST]\nSenha_REST=" + rest_protegida + "\n" + agenda);
  TConfiguracao d = Carregada();
  // Setting the same plain text it revealed is no change, so the stored protected value, whose
  // nonce would differ if rewritten, stays byte for byte.
  d.REST.Senha_REST = "nova rest";
  d.Grava_Alteracoes();
  EXPECT_EQ(Le(), "[Update]\nSenha_FTP=" + ftp_protegida + "\n[REST]\nSenha_REST=" + rest_protegida + "\n" +
                      agenda);
}

// A file that exists but cannot be read ends the loading with its name and reason; a write that
// fails after the file was read (here its lock cannot be taken) is a warning and the value holds;
// later writers throw.
TEST_F(ConfiguracaoTest, AnUnreadableFileEndsTheLoadAndAFailedWriteIsAWarning) {
  // A directory at the INI's path exists but cannot be read as a file.
  fs::create_directory(ini_);
  try {
    Carregada();
    ADD_FAILURE() << "no error";
  } catch (const ini::IniError& erro) {
    EXPECT_NE(std::string(erro.what()).find("Não foi possível ler o arquivo " + ini_ + ": "),
              std::string::npos)
        << erro.what();
  }
  fs::remove(ini_);

  Escreve("[Email]\nSMTP=smtp.x.test\n");
  // A directory at the lock file's path keeps the lock from being taken.
  fs::create_directory(ini::lockFileFor(ini_));
  std::vector<std::string> Avisos;
  TConfiguracao c = Carregada(&Avisos);
  ASSERT_EQ(Avisos.size(), 2u);  // Hora_Execucao, Data_Ultima_Execucao
  EXPECT_NE(Avisos[0].find(ini::lockFileFor(ini_)), std::string::npos) << Avisos[0];
  EXPECT_EQ(c.Tarefas.Hora_Execucao, 8);
  EXPECT_EQ(c.Email.SMTP, "smtp.x.test");
  c.Email.SMTP = "outro";
  // After a successful read, a failing write throws from the close request and the file keeps its
  // text.
  EXPECT_THROW(c.Grava_Alteracoes(), ini::IniError);
  EXPECT_EQ(Le(), "[Email]\nSMTP=smtp.x.test\n");
}

// Runs the password tool with stdin; returns its exit code.
int Ferramenta(const std::string& args, const std::string& entrada) {
  // Opens the tool for writing so that entrada becomes its stdin; stderr is discarded.
  FILE* p = ::popen((std::string(TESSOVARIN_SENHA_TOOL) + " " + args + " 2>/dev/null").c_str(), "w");
  if (!p) return -1;
  std::fputs(entrada.c_str(), p);
  int rc = ::pclose(p);
  // The tool's exit code, or -1 when it did not exit normally, for example when killed by a
  // signal.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST_F(ConfiguracaoTest, ThePasswordTool) {
  Escreve("[Update]\nUsuario_FTP=antigo\n");
  EXPECT_EQ(Ferramenta(ini_ + " Conexao Senha", "senha do banco\n"), 0);
  // Input ending in CRLF must be stored without the line end, as the later "ftp" check shows.
  EXPECT_EQ(Ferramenta(ini_ + " Update Senha_FTP", "ftp\r\n"), 0);
  // Exit code 2 for a key that is not a password and for a missing key argument.
  EXPECT_EQ(Ferramenta(ini_ + " Email SMTP", "x\n"), 2);
  EXPECT_EQ(Ferramenta(ini_ + " Conexao", "x\n"), 2);

  TConfiguracao c(ini_);
  // The two partial loaders read only their own keys, so a value set beforehand in another section
  // survives.
  c.Update.Ultimo_Arquivo = "mantido";
  EXPECT_TRUE(c.Carrega_Conexao().empty());
  EXPECT_TRUE(c.Carrega_Conta_FTP().empty());
  EXPECT_EQ(c.Conexao.Senha, "senha do banco");
  EXPECT_EQ(c.Update.Usuario_FTP, "antigo");
  EXPECT_EQ(c.Update.Senha_FTP, "ftp");
  EXPECT_EQ(c.Update.Ultimo_Arquivo, "mantido");
  EXPECT_EQ(Le().find("senha do banco"), std::string::npos);
}

// The tool run as root (sudo without -u) leaves the INI, and the key and lock files it makes, to the
// INI's owner, with the INI's mode, so the service can still read them.
TEST_F(ConfiguracaoTest, ThePasswordToolRunAsRootLeavesTheFilesToTheIniOwner) {
  // Giving a file to another user needs root, so the test is skipped otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const uid_t dono = 4321;
  const gid_t grupo = 4322;
  Escreve("[Email]\nSMTP=smtp.x.test\n");
  ASSERT_EQ(::chown(ini_.c_str(), dono, grupo), 0);
  ASSERT_EQ(::chmod(ini_.c_str(), 0600), 0);
  EXPECT_EQ(Ferramenta(ini_ + " Conexao Senha", "senha do banco\n"), 0);
  // The INI, the key file and the lock file must all end up with the INI's owner, group and mode.
  for (const std::string& arquivo : {ini_, ini::keyFileFor(ini_), ini::lockFileFor(ini_)}) {
    struct stat st {};
    ASSERT_EQ(::stat(arquivo.c_str(), &st), 0) << arquivo;
    EXPECT_EQ(st.st_uid, dono) << arquivo;
    EXPECT_EQ(st.st_gid, grupo) << arquivo;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << arquivo;
  }
  TConfiguracao c(ini_);
  c.Carrega_Conexao();
  EXPECT_EQ(c.Conexao.Senha, "senha do banco");
}

}  // namespace
