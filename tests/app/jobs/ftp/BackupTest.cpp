// The backup step against the private MariaDB and the FTP server of ./test.

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/jobs/ftp/Cliente_FTP.h"
#include "app/jobs/ftp/Main_Backup.h"
#include "platform/db/Literals.h"
#include "platform/db/Query.h"
#include "platform/db/Script.h"
#include "support/DbTestFixture.h"
#include "support/FtpServer.h"
#include "support/TempDir.h"
#include "support/TestJobHost.h"

namespace {

namespace fs = std::filesystem;
using core::DateTime;
using testsupport::ftpServer;

// Tests the backup step against a private database and FTP server. A TBackup reads its FTP user,
// password, server folder and newline-separated base names from sis_Parametros, fetches each base
// name with each day suffix from kDias into the local folder, and records the run in
// sis_Log_Backup and Data_Ultimo_Backup. The fixture serves files with chosen modification dates,
// fixes the host clock and reads back task lines, journal priorities and the local files. One test
// runs again in a private mount namespace so that it can make the local folder read-only.
const char* const kDias[] = {"seg", "ter", "qua", "qui", "sex", "sab"};

// Set in the copy of the test that runs in a mount namespace of its own.
constexpr const char* kNamespacePrivado = "TESSOVARIN_TESTE_PASTA_SOMENTE_LEITURA";

// Runs the current test again in a mount namespace of its own, where it may mount without touching
// the machine's mounts; false when this machine gives no such namespace.
bool runInPrivateMountNamespace(int& status) {
  // As root a mount namespace alone is enough; other users also need a user namespace (-r maps
  // them to root) to be allowed to mount in it.
  const std::string unshare = ::geteuid() == 0 ? "unshare -m" : "unshare -rm";
  // Running `true` under unshare probes for support; when it fails, the caller skips the test.
  if (std::system((unshare + " true 2>/dev/null").c_str()) != 0) return false;
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // The child is this same binary, filtered to the current test, with kNamespacePrivado set so
  // that it takes the in-namespace branch instead of starting another child.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string filter = std::string(test->test_suite_name()) + "." + test->name();
  // system() returns the raw wait status, which is 0 only when the child exited with 0, that is,
  // when its assertions all passed.
  status = std::system(
      (std::string(kNamespacePrivado) + "=1 " + unshare + " '" + self + "' --gtest_filter='" + filter + "'")
          .c_str());
  return true;
}

class BackupTest : public testsupport::ScratchDatabaseTest {
 protected:
  BackupTest() : ScratchDatabaseTest("bkp") {}

  void SetUp() override {
    ScratchDatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    remote = ftpServer().folder();
    served = ftpServer().root / remote;
    host = std::make_unique<testsupport::TestJobHost>(connection());
    host->clock.set(DateTime::fromDateTime(2024, 3, 12, 8, 0, 5));
    ftp = std::make_unique<TCliente_FTP>(host->Papeis());
    local.Path = copies.path().string();
    TBackup_Ajustes ajustes;
    ajustes.Backup = [this] { return local; };
    // Each time the step shows its parameters it records "user|files"; the first test expects
    // exactly one such call per run.
    ajustes.Mostra_Parametros = [this](const TParametros_Backup& p) {
      shown.push_back(p.Usuario + "|" + p.Arquivos);
    };
    ajustes.Porta_FTP = ftpServer().port;
    backup = std::make_unique<TBackup>(host->Papeis(), *ftp, ajustes);
  }
  void TearDown() override {
    backup.reset();
    ftp.reset();
    host.reset();
    ScratchDatabaseTest::TearDown();
  }

  void exec(const std::string& sql) { execSql(sql); }
  std::string value(const std::string& sql) { return firstValue(sql); }
  void parametros(const std::string& user, const std::string& password, const std::string& folder,
                  const std::string& names) {
    // The word "NULL" is passed unquoted, so a case can leave a column unset rather than storing
    // the text.
    const auto lit = [](const std::string& v) { return v == "NULL" ? v : db::quoteText(v); };
    exec(
        "DELETE FROM sis_Parametros; INSERT INTO sis_Parametros (Usuario_Backup, Senha_Backup, Pasta_Backup, "
        "Arquivos_Backup) VALUES (" +
        lit(user) + ", " + lit(password) + ", " + lit(folder) + ", " + lit(names) + ")");
  }
  void serve(const std::string& name, const std::string& bytes, int day = 11) {
    const fs::path p = served / name;
    std::ofstream(p, std::ios::binary) << bytes;
    std::tm when{};
    // std::tm counts years from 1900 and months from zero: 124 is 2024 and 2 is March, so the
    // default gives 2024-03-11 23:30 local time.
    when.tm_year = 124, when.tm_mon = 2, when.tm_mday = day, when.tm_hour = 23, when.tm_min = 30;
    // -1 lets mktime decide whether daylight saving applies on that date.
    when.tm_isdst = -1;
    const std::time_t t = std::mktime(&when);
    utimbuf times{t, t};
    ::utime(p.c_str(), &times);
  }
  std::vector<std::string> linesWith(const std::string& text) const {
    std::vector<std::string> out;
    for (const auto& l : host->taskLines)
      if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
  }
  std::vector<std::string> localFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(copies.path())) out.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted before comparing.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string remote;
  fs::path served;
  testsupport::TempDir copies{"backup-copias"};
  TConfiguracao::TBackup local;
  std::vector<std::string> shown;
  std::unique_ptr<testsupport::TestJobHost> host;
  std::unique_ptr<TCliente_FTP> ftp;
  std::unique_ptr<TBackup> backup;
};

TEST_F(BackupTest, CopiesEveryNameMondayToSaturdayInOrderAndRecordsTheRun) {
  for (const char* d : kDias) {
    serve(std::string("bkpEmpresa_") + d + ".zip", std::string("empresa ") + d);
    serve(std::string("bkpFiscal_") + d + ".zip", std::string("fiscal ") + d);
  }
  serve("bkpEmpresa_dom.zip", "never asked for");
  std::ofstream(copies.file("bkpEmpresa_seg.zip")) << "last week's copy";
  // The folder has spaces around it and the names have spaces and blank lines between them; the
  // run must trim both and skip the blank lines.
  parametros(ftpServer().user, ftpServer().password, " " + remote + " ", "  bkpEmpresa \n\n   \nbkpFiscal");

  backup->Realiza_Backup();

  const auto& l = host->taskLines;
  ASSERT_GE(l.size(), 6u);
  // The banner is exactly 43 '=' characters.
  EXPECT_EQ(l[0], std::string(43, '='));
  EXPECT_EQ(l[1], "Realizando o backup dos dados do sistema...");
  std::vector<std::string> expected;
  for (const char* n : {"bkpEmpresa", "bkpFiscal"})
    for (const char* d : kDias)
      expected.push_back("Copiando ftp:\\\\127.0.0.1\\" + std::string(n) + "_" + d + ".zip para " +
                         copies.file(std::string(n) + "_" + d + ".zip") + " ...");
  EXPECT_EQ(linesWith("Copiando "), expected);
  EXPECT_EQ(linesWith("Download concluído.").size(), 12u);
  EXPECT_TRUE(linesWith(" * Erro").empty()) << ::testing::PrintToString(linesWith(" * Erro"));
  // With the clock fixed, start and end are equal and the elapsed time is 00:00:00; the double
  // space in the closing line must match exactly.
  EXPECT_EQ(std::vector<std::string>(l.end() - 4, l.end()),
            (std::vector<std::string>{
                "Backup iniciado em: 08:00:05 - finalizado em 08:00:05 -> tempo decorrido: 00:00:00",
                "Total de arquivos copiados: 12", "Backup concluído com  sucesso!", std::string(43, '=')}));
  EXPECT_EQ(localFiles().size(), 12u);
  EXPECT_EQ(testsupport::readWholeFile(copies.file("bkpEmpresa_seg.zip")), "empresa seg");
  EXPECT_EQ(testsupport::readWholeFile(copies.file("bkpFiscal_sab.zip")), "fiscal sab");
  EXPECT_FALSE(fs::exists(copies.file("bkpEmpresa_dom.zip")));
  // Situacao 0 marks a successful run; the failing tests expect 1.
  EXPECT_EQ(value("SELECT CONCAT(Usuario, '|', Data, '|', Situacao) FROM sis_Log_Backup"),
            "Tessovarin|2024-03-12 08:00:05|0");
  EXPECT_EQ(value("SELECT CAST(Data_Ultimo_Backup AS CHAR) FROM sis_Parametros"), "2024-03-12 08:00:05");
  EXPECT_FALSE(ftp->FtpClient.connected());
  EXPECT_FALSE(ftp->Em_Uso());
  ASSERT_FALSE(host->progressPositions.empty());
  EXPECT_EQ(host->progressPositions.back(), 0);
  EXPECT_GT(host->pumps, 0);  // window messages run during the transfers
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(BackupTest, TheDateOptionNamesTheCopyAfterTheServersFileDate) {
  local.Usar_Data_Nome_Arquivo = true;
  for (const char* d : kDias) serve(std::string("bkp_") + d + ".zip", d, 11);
  parametros(ftpServer().user, ftpServer().password, "/" + remote, "bkp");
  backup->Realiza_Backup();
  std::vector<std::string> expected;
  // The copy takes the server file's date before the extension: bkp_seg.zip dated 11 March becomes
  // bkp_seg_2024_03_11.zip.
  for (const char* d : kDias) expected.push_back(std::string("bkp_") + d + "_2024_03_11.zip");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(localFiles(), expected);

  // A newer server file makes a new copy beside the old one.
  serve("bkp_seg.zip", "new", 18);
  backup->Realiza_Backup();
  EXPECT_EQ(localFiles().size(), 7u);
  EXPECT_EQ(testsupport::readWholeFile(copies.file("bkp_seg_2024_03_18.zip")), "new");
}

TEST_F(BackupTest, EveryFileMissingIsAnErrorRunWithNothingCopied) {
  parametros(ftpServer().user, ftpServer().password, remote, "bkpEmpresa\n../fora");
  // A run that passes a day shows the time modulo one day.
  bool moved = false;
  host->clock.set(DateTime::fromDateTime(2024, 3, 12, 23, 0, 0));
  // On the first "Conectado." the clock jumps 25 h, so the run starts at 23:00:00 and ends at
  // 00:00:00 two days later; the elapsed 25 h shows as 01:00:00.
  ftp->FtpClient.onStatus = [&](const std::string& s) {
    host->DisplayTarefa(s);
    if (s == "Conectado." && !moved) host->clock.advance(25LL * 3600 * 1000), moved = true;
  };
  backup->Realiza_Backup();
  // Twelve errors: six days of the missing bkpEmpresa files, and six of "../fora", which is
  // refused by name before any transfer.
  EXPECT_EQ(linesWith(" * Erro: ").size(), 12u);
  EXPECT_EQ(linesWith(" * Erro: Nome de arquivo de backup inválido: ../fora").size(), 6u);
  EXPECT_TRUE(linesWith("Copiando ").empty());
  EXPECT_EQ(
      linesWith("Backup iniciado em: 23:00:00 - finalizado em 00:00:00 -> tempo decorrido: 01:00:00").size(),
      1u);
  EXPECT_EQ(linesWith("Total de arquivos copiados: 0").size(), 1u);
  EXPECT_EQ(linesWith("Backup concluído com  erro!").size(), 1u);
  // In the journal a file is a warning, the run an error.
  for (const std::string& line : linesWith(" * Erro: "))
    EXPECT_EQ(host->priorities[line], core::LogPriority::warning) << line;
  EXPECT_EQ(host->priorities["Backup concluído com  erro!"], core::LogPriority::err);
  EXPECT_EQ(value("SELECT Situacao FROM sis_Log_Backup"), "1");
  EXPECT_TRUE(localFiles().empty());
  // No copy was written outside the local folder.
  EXPECT_FALSE(fs::exists(fs::path(copies.path()).parent_path() / "fora_seg.zip"));
}

TEST_F(BackupTest, AFailedSessionLogsOneErrorAndIsRecorded) {
  serve("bkp_seg.zip", "x");
  struct Caso {
    const char* name;
    std::string password, folder;
    bool clientBusy;
    int port;
    const char* error;
  };
  // The error prefixes show how each case fails: a refused login gives 530, a missing folder gives
  // 550, a closed port gives only the generic prefix, and a held client gives its own message.
  const Caso casos[] = {
      {"login rejected", "errada", remote, false, 0, " * Erro: 530"},
      {"server folder missing", ftpServer().password, remote + "/nao_existe", false, 0, " * Erro: 550"},
      {"server gone", ftpServer().password, remote, false, ftpServer().closedPort, " * Erro: "},
      {"client held by the self-update", ftpServer().password, remote, true, 0,
       " * Erro: Cliente FTP em uso"},
  };
  int runs = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.name);
    host->clearRecords();
    parametros(ftpServer().user, c.password, c.folder, "bkp");
    TBackup_Ajustes ajustes;
    ajustes.Backup = [this] { return local; };
    ajustes.Porta_FTP = c.port ? c.port : ftpServer().port;
    // A fresh step per case lets the port differ while the fixture's FTP client is shared.
    TBackup step(host->Papeis(), *ftp, ajustes);
    // held is declared after step, so it is destroyed first at the end of each pass and the client
    // is free for the next case.
    std::unique_ptr<TCliente_FTP::TUso> held;
    if (c.clientBusy) held = std::make_unique<TCliente_FTP::TUso>(*ftp);
    step.Realiza_Backup();
    ++runs;
    const auto errors = linesWith(" * Erro: ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(c.error, 0), 0u) << errors[0];
    EXPECT_EQ(host->priorities[errors[0]], core::LogPriority::err);
    EXPECT_EQ(linesWith("Total de arquivos copiados: 0").size(), 1u);
    EXPECT_EQ(linesWith("Backup concluído com  erro!").size(), 1u);
    // Each failed run adds one row with Situacao 1, so the count rises with runs.
    EXPECT_EQ(value("SELECT COUNT(*) FROM sis_Log_Backup WHERE Situacao = 1"), std::to_string(runs));
    // The run must not release a hold it did not take itself.
    EXPECT_EQ(ftp->Em_Uso(), c.clientBusy);
    EXPECT_FALSE(ftp->FtpClient.connected());
  }
  EXPECT_TRUE(localFiles().empty());
}

// The service's sandbox makes every folder outside its own read-only: each file's line says so, after
// the file's name, and the run goes on with the next file. The folder is made read-only by a bind
// mount, as the sandbox makes it, in a mount namespace of the test's own.
TEST_F(BackupTest, AReadOnlyLocalFolderGivesTheReasonInEachFilesLine) {
  // Outside the namespace the test only runs its child copy: it passes when the child exits with 0
  // and is skipped when no namespace is available.
  if (!std::getenv(kNamespacePrivado)) {
    int status = 0;
    if (!runInPrivateMountNamespace(status)) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0);
    return;
  }
  const std::string pasta = copies.path().string();
  // Binding the folder onto itself makes it a mount point; only then can the remount below set it
  // read-only.
  ASSERT_EQ(::mount(pasta.c_str(), pasta.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  // The bind mount is detached when the test returns, failed ASSERTs included, so TempDir can
  // still remove the folder afterwards.
  struct Desmonta {
    std::string pasta;
    ~Desmonta() { ::umount2(pasta.c_str(), MNT_DETACH); }
  } desmonta{pasta};
  ASSERT_EQ(::mount(nullptr, pasta.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  // The served files go to the FTP root, which is outside the read-only folder.
  for (const char* d : kDias) serve(std::string("bkp_") + d + ".zip", d);
  parametros(ftpServer().user, ftpServer().password, remote, "bkp");

  backup->Realiza_Backup();

  std::vector<std::string> expected;
  // Each line names the .zip.part file the step tries to create and the system message for EROFS.
  for (const char* d : kDias)
    expected.push_back(" * Erro: Não foi possível criar o arquivo " + copies.file(std::string("bkp_") + d) +
                       ".zip.part: " + std::generic_category().message(EROFS));
  EXPECT_EQ(linesWith(" * Erro: "), expected);
  EXPECT_EQ(linesWith("Copiando ").size(), 6u);
  EXPECT_EQ(linesWith("Total de arquivos copiados: 0").size(), 1u);
  EXPECT_EQ(linesWith("Backup concluído com  erro!").size(), 1u);
  EXPECT_EQ(value("SELECT Situacao FROM sis_Log_Backup"), "1");
}

TEST_F(BackupTest, AMissingSettingOnlyLogsItsLine) {
  const std::string u = ftpServer().user, p = ftpServer().password;
  struct Caso {
    std::string user, password, folder, names, localFolder;
    const char* line;
  };
  // The cases are a NULL user, a password of spaces only, an empty server folder, a local folder
  // of one space, and names that are only whitespace lines.
  const Caso casos[] = {
      {"NULL", p, remote, "bkp", "x", "Usuário do backup não definido!"},
      {u, "  ", remote, "bkp", "x", "Senha do usuário do backup não definida!"},
      {u, p, "", "bkp", "x", "Pasta que contém os arquivos no servidor de dados para backup não definida!"},
      {u, p, remote, "bkp", " ", "Pasta local para gravar o backup não definida!"},
      {u, p, remote, " \n ", "x", "Arquivos para realizar o backup não definidos!"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.line);
    host->clearRecords();
    parametros(c.user, c.password, c.folder, c.names);
    local.Path = c.localFolder;
    backup->Realiza_Backup();
    // A missing setting stops the run right after its line: no connection and no summary lines.
    EXPECT_EQ(host->taskLines,
              (std::vector<std::string>{std::string(43, '='), "Realizando o backup dos dados do sistema...",
                                        c.line}));
  }
  EXPECT_EQ(value("SELECT COUNT(*) FROM sis_Log_Backup"), "0");
  // No run is recorded and the last-backup date stays NULL, which firstValue returns as "NULL".
  EXPECT_EQ(value("SELECT Data_Ultimo_Backup FROM sis_Parametros"), "NULL");
}

}  // namespace
