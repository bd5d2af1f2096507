// The real executable as a separate process, offscreen: the exit codes and standard-error texts of
// start-up, SIGTERM ending it in the shut-down order (also in a pass held by a stalled store, with
// every database session closed properly, by an online store that never answers, or while a REST
// request sleeps in the database), and a box weighed on the scale simulator.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/Configuracao.h"
#include "platform/core/Base64.h"
#include "platform/core/Utf8Text.h"
#include "platform/core/Windows1252.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/ini/IniFile.h"
#include "platform/ini/IniLock.h"
#include "platform/ini/ProtectedValue.h"
#include "platform/rest/RestTestClient.h"
#include "support/DbTestFixture.h"
#include "support/HttpStub.h"
#include "support/Listener.h"
#include "support/MainFormFixture.h"
#include "support/PcpSeed.h"
#include "support/PicoMemoria.h"
#include "support/ScaleSimulator.h"
#include "support/StallingProxy.h"
#include "support/TestDatabase.h"
#include "util/exAPI.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A datagram socket bound at a path, as the service manager's notification socket: what the
// program sends arrives as one datagram per notification ("READY=1", "WATCHDOG=1", ...).
class NotifySocket {
 public:
  explicit NotifySocket(std::string at) : path(std::move(at)) {
    ::unlink(path.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd_ < 0 || path.size() >= sizeof addr.sun_path) return;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~NotifySocket() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path.c_str());
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Takes what has arrived (without waiting).
  void receive() {
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) {
      std::string message(buffer, static_cast<std::size_t>(n));
      while (!message.empty() && message.back() == '\n') message.pop_back();
      messages.push_back(message);
    }
  }
  // How many notifications so far were exactly this one.
  std::size_t count(const std::string& message) {
    receive();
    return static_cast<std::size_t>(std::count(messages.begin(), messages.end(), message));
  }
  std::string text() const {
    std::string all;
    for (const std::string& m : messages) all += m + "\n";
    return all;
  }

  const std::string path;
  std::vector<std::string> messages;

 private:
  int fd_ = -1;
};

// Whether the process holds the file open (a writer waiting on the INI's lock file does).
bool holdsOpen(qint64 pid, const std::string& path) {
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(fd.path(), ignored) == path) return true;
  }
  return false;
}

class Programa : public testsupport::MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    // The configuration file sits beside the executable, so each test runs its own copy.
    std::error_code error;
    std::filesystem::create_hard_link(TESSOVARIN_EXE, exePath, error);
    if (error) std::filesystem::copy_file(TESSOVARIN_EXE, exePath);
  }
  void TearDown() override {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
    MainFormFixture::TearDown();
  }

  // Starts the program with these arguments; `environment` adds to the test's own (an empty value
  // removes the variable).
  void run(const QStringList& arguments = {},
           const std::vector<std::pair<QString, QString>>& environment = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const auto& [name, value] : environment) {
      if (value.isEmpty())
        env.remove(name);
      else
        env.insert(name, value);
    }
    process.setProcessEnvironment(env);
    std::error_code error;
    serverLogStart = static_cast<std::streamoff>(std::filesystem::file_size(serverLog(), error));
    if (error) serverLogStart = 0;
    process.start(QString::fromStdString(exePath), arguments);
    ASSERT_TRUE(process.waitForStarted(10000));
  }
  // Standard error until it holds the text (or the process ends, or 30 s pass).
  bool waitForStderr(const std::string& text) {
    QElapsedTimer t;
    t.start();
    while (stderrText.find(text) == std::string::npos && t.elapsed() < 30000) {
      if (process.state() == QProcess::NotRunning) break;
      process.waitForReadyRead(200);
      stderrText += process.readAllStandardError().toStdString();
    }
    stderrText += process.readAllStandardError().toStdString();
    return stderrText.find(text) != std::string::npos;
  }
  int finish(int msecs = 30000) {
    EXPECT_TRUE(process.waitForFinished(msecs));
    stderrText += process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return process.exitCode();
  }
  std::string ini() const {
    std::ifstream in(dir + "/tessovarin.ini");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // The program started with the demo scale row pointing at the simulator, and connected to it.
  bool startConnectedTo(testsupport::ScaleSimulator& scale) {
    seed();
    sql(testsupport::pcpSeedSql(scale.port()) + ";");
    writeIni("[REST]\nId_Balanca_PCP=1\n");
    run();
    return waitForStderr("-> Balança conectada com sucesso\n") && scale.waitForConnections(1);
  }
  // Reads standard error (so the program never blocks on a full pipe) until the condition holds or
  // the time passes; true when it held.
  bool drainUntil(const std::function<bool()>& condition, int msecs) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
      if (t.elapsed() > msecs || process.state() == QProcess::NotRunning) return condition();
      process.waitForReadyRead(50);
      stderrText += process.readAllStandardError().toStdString();
    }
    return true;
  }
  // A field of the program's /proc/<pid>/status in kB (VmRSS, VmHWM); 0 when unreadable.
  std::int64_t memoryKb(const std::string& name) const {
    return testsupport::statusKiB(name, std::to_string(process.processId()));
  }
  std::string firstValue(const std::string& sql) {
    db::Connection c(testsupport::dbSettings(dbName));
    db::Query q(c);
    q.setSQL(sql);
    q.open();
    return q.field(0).asString();
  }

  static std::string serverLog() {
    const char* dir = std::getenv("TEST_SERVICES_DIR");
    return dir ? std::string(dir) + "/mariadb/error.log" : std::string();
  }
  // The private server's warnings, since the program started, of sessions to the database that
  // ended without a proper quit.
  int abortedConnections(const std::string& database) const {
    std::ifstream log(serverLog());
    if (!log) return -1;
    log.seekg(serverLogStart);
    std::string line;
    int n = 0;
    while (std::getline(log, line))
      if (line.find("Aborted connection") != std::string::npos &&
          line.find("db: '" + database + "'") != std::string::npos)
        ++n;
    return n;
  }

  QProcess process;
  std::string stderrText;
  std::streamoff serverLogStart = 0;
};

// A database that is missing, and the real server's address at a port nobody listens on: the
// first line names user, server and database, the driver's line under it what went wrong, for a
// refused connection with the address and port tried and the connect's own error (111).
TEST_F(Programa, FailedConnectionWritesTheTextsAndExitsNonZero) {
  const auto& server = testsupport::dbServer();
  const int closed = testsupport::freePort();
  const struct {
    const char* name;
    int port;
    std::string database;
    std::string driver;  // the driver's line
  } cases[] = {
      {"a missing database", server.port, dbName + "_missing", "Unknown database '" + dbName + "_missing'"},
      {"a closed port", closed, dbName,
       "Can't connect to server on '" + server.host + ":" + std::to_string(closed) + "' (111)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stderrText.clear();
    writeIni("", conexaoSection(c.port, c.database));
    run();
    EXPECT_EQ(finish(), 1);
    const std::string who = server.user + "@" + server.host + "/" + c.database;
    EXPECT_THAT(stderrText, HasSubstr("-> Conectando em " + who + " ..."));
    EXPECT_THAT(stderrText, HasSubstr("-> Erro conectando ao banco de dados " + who + "\n"));
    EXPECT_THAT(stderrText, HasSubstr("-> " + c.driver + "\n"));
    EXPECT_THAT(
        stderrText,
        HasSubstr("Erro conectando a base de dados local:\n\nErro conectando ao banco de dados " + who));
    EXPECT_THAT(stderrText, HasSubstr("Tecle  <Enter> para fechar o programa."));
  }
}

// SIGTERM while the start's connect waits on an address that drops every packet (as in the
// connect bound's test): the program ends at once with status 0, not after the connect's 15 s.
TEST_F(Programa, SigtermDuringTheStartsConnectEndsItWithinTenSecondsWithStatusZero) {
  testsupport::Listener silent("127.0.0.1", 0, testsupport::Listener::NoAnswer);
  ASSERT_GT(silent.port(), 0);
  writeIni("", conexaoSection(silent.port(), dbName));
  run();
  ASSERT_TRUE(waitForStderr("-> Conectando em ")) << stderrText;
  drainUntil([] { return false; }, 1000);
  QElapsedTimer t;
  t.start();
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  EXPECT_EQ(finish(15000), 0) << stderrText;
  EXPECT_LT(t.elapsed(), 10000);
  EXPECT_THAT(
      stderrText,
      HasSubstr("-> Conexão com o banco de dados local interrompida: o programa está sendo encerrado\n"));
  EXPECT_THAT(stderrText, Not(HasSubstr("Erro conectando")));
}

TEST_F(Programa, StartsToIdleAndSigtermEndsItInOrder) {
  seed();
  writeIni();
  run();
  ASSERT_TRUE(waitForStderr("-> Idle\n")) << stderrText;
  EXPECT_THAT(stderrText, HasSubstr("-> Replicação Desativada!\n"));
  EXPECT_THAT(ini(), Not(HasSubstr("[WindowTcpSrv]")));
  const std::string started = ini();
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  EXPECT_EQ(finish(), 0) << stderrText;
  // The offscreen platform's word on every window's size hints is no line of the journal.
  EXPECT_THAT(stderrText, Not(HasSubstr("propagateSizeHints")));
  // The shut-down's close request found nothing changed to save (and offscreen no placement).
  EXPECT_EQ(ini(), started);
  // Every pooled session said goodbye to the server.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(abortedConnections(dbName), 0);
}

// Settings edited while the program runs (an editor, the password tool) are still there after a
// SIGTERM stop, whose close request writes only what changed in the program; a password that the
// file still holds in the plain form it was read in comes out protected.
TEST_F(Programa, SettingsEditedWhileItRunsAreKeptAtSigterm) {
  seed();
  writeIni("[REST]\nPorta_Servidor=8082\n[Backup]\nPath=/srv/bkp\n", "",
           "[Email]\nAtivar_Email=0\nEmails=antigo@x.test\nSenha_SMTP=plana smtp\n");
  run();
  ASSERT_TRUE(waitForStderr("-> Idle\n")) << stderrText;
  const std::string file = dir + "/tessovarin.ini";
  {
    ini::IniFile editor(file);
    editor.writeString("Email", "Emails", "novo@x.test, outro@x.test");
    editor.writeString("REST", "Porta_Servidor", "9191");
    editor.writeString("Backup", "Path", "/srv/novo");
    editor.updateFile();
  }
  QProcess tool;
  tool.start(TESSOVARIN_SENHA_TOOL, {QString::fromStdString(file), "REST", "Senha_REST"});
  ASSERT_TRUE(tool.waitForStarted(10000));
  tool.write("nova rest\n");
  tool.closeWriteChannel();
  ASSERT_TRUE(tool.waitForFinished(30000));
  EXPECT_EQ(tool.exitCode(), 0);

  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  EXPECT_EQ(finish(), 0) << stderrText;
  ini::IniFile after(file);
  EXPECT_EQ(after.readString("Email", "Emails", ""), "novo@x.test, outro@x.test");
  EXPECT_EQ(after.readString("REST", "Porta_Servidor", ""), "9191");
  EXPECT_EQ(after.readString("Backup", "Path", ""), "/srv/novo");
  ini::PasswordProtector protector(ini::keyFileFor(file));
  EXPECT_EQ(protector.reveal(after.readString("REST", "Senha_REST", ""), "REST", "Senha_REST"), "nova rest");
  const std::string smtp = after.readString("Email", "Senha_SMTP", "");
  EXPECT_TRUE(ini::isProtectedValue(smtp)) << smtp;
  EXPECT_EQ(protector.reveal(smtp, "Email", "Senha_SMTP"), "plana smtp");
}

// The password tool and the program's close request take the INI's lock in turn and read the file
// only once they hold it: with the lock held here, both wait; a key written by the holder and each
// writer's own key are all in the file after both ended.
TEST_F(Programa, TheToolAndTheCloseRequestWaitForTheLockAndKeepEachOthersKeys) {
  seed();
  writeIni("", "", "[Email]\nAtivar_Email=0\nSenha_SMTP=plana smtp\n");
  run();
  ASSERT_TRUE(waitForStderr("-> Idle\n")) << stderrText;
  const std::string file = dir + "/tessovarin.ini";
  const std::string lock = ini::lockFileFor(file);
  QProcess tool;
  {
    const ini::IniLock held(file);
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    tool.start(TESSOVARIN_SENHA_TOOL, {QString::fromStdString(file), "Update", "Senha_FTP"});
    ASSERT_TRUE(tool.waitForStarted(10000));
    tool.write("senha ftp\n");
    tool.waitForBytesWritten(10000);
    tool.closeWriteChannel();
    ASSERT_TRUE(drainUntil(
        [&] { return holdsOpen(process.processId(), lock) && holdsOpen(tool.processId(), lock); }, 30000))
        << stderrText;
    ini::IniFile holder(file);
    holder.writeString("Backup", "Path", "/srv/editado");
    holder.updateFile();
  }
  ASSERT_TRUE(tool.waitForFinished(30000));
  EXPECT_EQ(tool.exitCode(), 0);
  EXPECT_EQ(finish(), 0) << stderrText;
  EXPECT_THAT(stderrText, Not(HasSubstr("Não foi possível")));

  ini::IniFile after(file);
  EXPECT_EQ(after.readString("Backup", "Path", ""), "/srv/editado");
  ini::PasswordProtector protector(ini::keyFileFor(file));
  EXPECT_EQ(protector.reveal(after.readString("Update", "Senha_FTP", ""), "Update", "Senha_FTP"),
            "senha ftp");
  const std::string smtp = after.readString("Email", "Senha_SMTP", "");
  EXPECT_TRUE(ini::isProtectedValue(smtp)) << smtp;
  EXPECT_EQ(protector.reveal(smtp, "Email", "Senha_SMTP"), "plana smtp");
}

// An INI that exists but cannot be read (a folder in its place; as root, a root-owned file with the
// program run as another user, as after "sudo tessovarin-senha") ends the start at once with the
// file and the reason and exit status 1: no crash, no connection, nothing written.
TEST_F(Programa, AnUnreadableIniEndsTheStartWithItsReason) {
  const std::string file = dir + "/tessovarin.ini";
  const struct {
    const char* name;
    bool asOtherUser;
  } cases[] = {{"a folder", false}, {"root's file", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.asOtherUser && ::geteuid() != 0) continue;
    std::filesystem::remove_all(file);
    if (c.asOtherUser) {
      writeIni();
      ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
      std::filesystem::permissions(dir, std::filesystem::perms::others_exec,
                                   std::filesystem::perm_options::add);
      process.setChildProcessModifier([] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
      });
    } else {
      std::filesystem::create_directory(file);
    }
    stderrText.clear();
    const std::string before = c.asOtherUser ? ini() : "";
    run();
    EXPECT_EQ(finish(), 1) << stderrText;
    process.setChildProcessModifier({});
    EXPECT_THAT(stderrText, HasSubstr("Não foi possível ler o arquivo " + file + ": "));
    EXPECT_THAT(stderrText, Not(HasSubstr("Conectando em")));
    EXPECT_THAT(stderrText, Not(HasSubstr("terminate called")));
    if (c.asOtherUser) {
      EXPECT_EQ(ini(), before);
    }
  }
}

// An administrator's mistakes, in a file his Windows tools saved in Windows-1252: each gets its
// warning in UTF-8 at start, the misspelt switch leaves REST off with a line saying so, a REST
// port out of range fails the start with its reason, and the SIGTERM stop writes nothing over his
// text (only start-up's schedule, which converts the whole file to UTF-8).
TEST_F(Programa, MistakesInTheIniAreNamedInUtf8AndTheStopKeepsThem) {
  const std::string file = dir + "/tessovarin.ini";
  const struct {
    const char* name;
    std::string ini;
    std::vector<std::string> lines;
  } cases[] = {
      {"a misspelt switch",
       "[REST]\nUsar_Servidor_RST=1\n",
       {"-> Configuração: [REST] Usar_Servidor_RST não é uma chave conhecida, ignorada; seria "
        "Usar_Servidor_REST?\n",
        "-> Servidor REST desligado (para ligá-lo: [REST] Usar_Servidor_REST=1 no arquivo de "
        "configuração)\n"}},
      {"Windows-1252, a port out of range, an hour and a width that do not read",
       "[REST]\nUsar_Servidor_REST=1\nPorta_Servidor=99999\nUsuario_REST=api\nSenha_REST=segredo\n"
       "[Tarefas]\nHora_Execucao=25:99\n[WindowTcpSrv]\nWidth=m\xE9"
       "dio\n",
       {"-> Configuração: o arquivo " + file +
            " não é UTF-8; lido como Windows-1252, e a primeira gravação o converte todo para UTF-8\n",
        "-> Configuração: [REST] Porta_Servidor=\"99999\" fora do intervalo 1-65535; usado 99999\n",
        "-> Configuração: [WindowTcpSrv] Width=\"médio\" não é um número inteiro; usado 961\n",
        "-> Configuração: [Tarefas] Hora_Execucao=\"25:99\" não é uma hora válida (0-23); usado 8, gravado "
        "no "
        "arquivo\n",
        "-> Erro iniciando servidor REST: porta 99999 fora do intervalo 1-65535\n",
        "-> Não foi possível iniciar o Servidor REST!\n"}},
  };
  seed();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeIni(c.ini);
    stderrText.clear();
    run();
    ASSERT_TRUE(waitForStderr(c.lines.back())) << stderrText;
    ASSERT_TRUE(waitForStderr("-> Idle\n")) << stderrText;
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    EXPECT_EQ(finish(), 0) << stderrText;
    for (const std::string& line : c.lines) EXPECT_THAT(stderrText, HasSubstr(line));
    EXPECT_TRUE(core::isValidUtf8(stderrText)) << stderrText;
    const std::string after = ini();
    EXPECT_TRUE(core::isValidUtf8(after)) << after;
    // A plain password is the one thing the stop writes: it comes out protected.
    std::istringstream written(core::windows1252ToUtf8(c.ini));
    for (std::string line; std::getline(written, line);) {
      if (line.rfind("Senha_REST=", 0) == 0) continue;
      EXPECT_THAT(after, HasSubstr(line.rfind("Hora_Execucao=", 0) == 0 ? "Hora_Execucao=8\n" : line + "\n"));
    }
  }
}

// A long pass to a store whose link stops forwarding in the middle of it: SIGTERM ends the
// program within 10 s with exit code 0; every item is either replicated and closed or still
// queued, none given up; the program's sessions to the local database all quit properly.
TEST_F(Programa, SigtermEndsAPassHeldByAStalledStoreWithinTenSeconds) {
  seed(true);
  const std::string target = dbName + "_t";
  ASSERT_TRUE(testsupport::createScratchDatabase(target));
  testsupport::StallingProxy proxy(testsupport::dbServer().port);
  constexpr int kItems = 300;
  std::string products, logs, items;
  for (int id = 1; id <= kItems; ++id) {
    const std::string n = std::to_string(id), sep = id > 1 ? ", " : "";
    products += sep + "(" + n + ", " + std::to_string(1000 + id) + ")";
    logs += sep + "(" + n + ", 0)";
    items += sep + "('PR', '" + n + "', '" + std::to_string(1000 + id) + "', 1, 0, " + n + ")";
  }
  const auto& server = testsupport::dbServer();
  sql("INSERT INTO sis_Bancos_Dados SET Id_Banco = 1, IP_Servidor = '127.0.0.1', Porta_Servidor = " +
      std::to_string(proxy.port()) + ", Nome_Banco = '" + target + "', Usuario_Banco = '" + server.user +
      "', Senha_Banco = '" + server.password +
      "', Replicacao_Ativa = 1, Compartilhar_Produtos = 1;"
      "INSERT INTO est_Produtos (Id_Produto, UID) VALUES " +
      products +
      ";"
      "INSERT INTO sis_Log_Replicacao (Id_Log_Replicacao, Tentativas) VALUES " +
      logs +
      ";"
      "INSERT INTO sis_Fila_Replicacao (Tipo, Id_Registro, UID, Id_Banco_Destino, Tentativas,"
      " Id_Log_Replicacao) VALUES " +
      items + ";");
  writeIni();
  run();
  // Products go up to a hundred per request after the first: 150 is begun once 1 to 101 are closed.
  ASSERT_TRUE(waitForStderr("-> Sincronizando Produto: 150 ...\n")) << stderrText;
  proxy.stall();
  drainUntil([] { return false; }, 1000);
  QElapsedTimer t;
  t.start();
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  EXPECT_EQ(finish(15000), 0) << stderrText.substr(stderrText.size() > 3000 ? stderrText.size() - 3000 : 0);
  EXPECT_LT(t.elapsed(), 10000);

  EXPECT_EQ(firstValue("SELECT COUNT(*) FROM sis_Log_Replicacao WHERE Situacao = 'E'"), "0");
  EXPECT_EQ(firstValue("SELECT COUNT(*) FROM sis_Log_Replicacao l WHERE (l.Situacao = 'C') = EXISTS (SELECT 1"
                       " FROM sis_Fila_Replicacao f WHERE f.Id_Log_Replicacao = l.Id_Log_Replicacao)"),
            "0");
  const int closed = std::stoi(firstValue("SELECT COUNT(*) FROM sis_Log_Replicacao WHERE Situacao = 'C'"));
  EXPECT_GE(closed, 101);
  EXPECT_LT(closed, kItems);
  EXPECT_EQ(firstValue("SELECT COUNT(*) FROM `" + target +
                       "`.est_Produtos p JOIN sis_Log_Replicacao l ON"
                       " l.Id_Log_Replicacao = p.Id_Produto AND l.Situacao = 'C'"),
            std::to_string(closed));
  EXPECT_EQ(firstValue("SELECT COUNT(*) FROM sis_Fila_Replicacao WHERE Tentativas <> 0"), "0");

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(abortedConnections(dbName), 0);
  testsupport::dropDatabase(target);
}

// An online store (WooCommerce) that takes the request and never answers, while the pass waits for
// it on the window's thread: SIGTERM still ends the program within 10 s with exit code 0, and the
// store's item stays queued with no attempt spent.
TEST_F(Programa, SigtermEndsAPassWaitingOnAStoreThatNeverAnswersWithinTenSeconds) {
  seed(true, true);
  testsupport::HttpStub store;
  testsupport::StallingProxy proxy(store.port());
  proxy.stall();
  sql("UPDATE sis_Parametros SET WP_Url_API = 'http://127.0.0.1:" + std::to_string(proxy.port()) +
      "/wp-json/wc/v3', WP_Consumer_Key = 'ck', WP_Consumer_Secret = 'cs', WP_Server_FTP = 'ftp.loja',"
      " WP_Usuario_FTP = 'u', WP_Senha_FTP = 'p', WP_Url_FTP = 'http://img.loja/', WP_Pasta_FTP = 'fotos';"
      "INSERT INTO est_Unidades (Id_Unidade, Sigla, Tipo) VALUES ('UN', 'UN', 0);"
      "INSERT INTO est_Produtos (Id_Produto, Descricao, Preco_Venda, Preco_Promocao, Saldo_Real,"
      " Id_Unidade_Venda, Id_WP, Tipo_Produto_eCommerce) VALUES (20, 'Caneca', 12, 0, 3, 'UN', 800, 'SI');"
      "INSERT INTO est_Produtos_eCommerce (Id_Produto_eCommerce, Id_Produto_Pai, Id_Produto, Id_WP, Eh_Pai,"
      " Tipo, Titulo, Preco_Fixo_Percentual, Saldo_Fixo_Percentual, Promocao_eCommerce) VALUES"
      " (5, 20, 20, NULL, 1, 'SI', 'CANECA', 'F', 'F', 0);"
      "INSERT INTO sis_Bancos_Dados SET Id_Banco = 6, IP_Servidor = '127.0.0.1', Nome_Banco = 'nenhum',"
      " Replicacao_Ativa = 1, Compartilhar_Produtos = 1, Loja_Virtual = 1;"
      "INSERT INTO sis_Log_Replicacao (Id_Log_Replicacao, Tentativas) VALUES (1, 0);"
      "INSERT INTO sis_Fila_Replicacao (Tipo, Id_Registro, UID, Id_Banco_Destino, Tentativas,"
      " Id_Log_Replicacao) VALUES ('PR', '20', '20', 6, 0, 1);");
  writeIni();
  run();
  ASSERT_TRUE(waitForStderr("-> Idle\n")) << stderrText;
  // The pass's first request to the store is under way.
  ASSERT_TRUE(drainUntil([&] { return proxy.connections() > 0; }, 30000)) << stderrText;
  drainUntil([] { return false; }, 500);
  QElapsedTimer t;
  t.start();
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  EXPECT_EQ(finish(15000), 0) << stderrText.substr(stderrText.size() > 3000 ? stderrText.size() - 3000 : 0);
  EXPECT_LT(t.elapsed(), 10000);
  EXPECT_TRUE(store.received().empty());
  EXPECT_THAT(stderrText, HasSubstr("Transferência interrompida: o programa está sendo encerrado"));
  EXPECT_EQ(firstValue("SELECT CONCAT(Situacao, '/', Tentativas) FROM sis_Fila_Replicacao"
                       " WHERE Id_Log_Replicacao = 1"),
            "X/0");
  EXPECT_EQ(firstValue("SELECT Tentativas FROM sis_Log_Replicacao WHERE Id_Log_Replicacao = 1"), "0");
}

// A REST request whose statement sleeps in the database for a minute: SIGTERM still ends the
// program within 10 s with exit code 0, the client gets the event's usual error answer (or its
// connection closed) and the statement is gone from the server's process list.
TEST_F(Programa, SigtermEndsTheProgramWhileARestRequestSleepsInTheDatabase) {
  seed();
  const int porta = testsupport::freePort();
  writeIni("[REST]\nUsar_Servidor_REST=1\nPorta_Servidor=" + std::to_string(porta) +
           "\nUsuario_REST=rest\nSenha_REST=segredo\n");
  run();
  ASSERT_TRUE(waitForStderr("-> Servidor REST Ativo!\n")) << stderrText;
  // Marks the statement in the process list.
  const std::string marca = "/* espera " + dbName + " */";
  const std::string emExecucao = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE '%" +
                                 marca + "%' AND ID <> CONNECTION_ID()";
  std::atomic<bool> respondeu{false};
  std::string corpo;
  std::thread cliente([&] {
    auto c = testsupport::restClient(porta, "rest", "segredo");
    c->set_read_timeout(120, 0);
    if (auto r = c->Post("/Carrega_Query", httplib::Params{{"Sql_Text", "SELECT SLEEP(60) " + marca}}))
      corpo = r->body;
    respondeu = true;
  });
  const bool dormindo = drainUntil([&] { return firstValue(emExecucao) == "1"; }, 30000);
  QElapsedTimer t;
  t.start();
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  EXPECT_EQ(finish(15000), 0) << stderrText.substr(stderrText.size() > 3000 ? stderrText.size() - 3000 : 0);
  EXPECT_LT(t.elapsed(), 10000);
  cliente.join();
  ASSERT_TRUE(dormindo) << stderrText;
  EXPECT_TRUE(respondeu);
  if (!corpo.empty()) {
    EXPECT_THAT(corpo, HasSubstr(core::base64Encode("Query execution was interrupted"))) << corpo;
  }
  EXPECT_EQ(firstValue(emExecucao), "0");
  // The request's session, cancelled and not cut, still said goodbye to the server.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(abortedConnections(dbName), 0);
}

// An outage of the local database while the service runs (the real server behind a proxy that
// stops as a server does: its connections cut, connects refused) and its return, as REST requests
// meet them: one err line, which becomes the service's status, and one info line with "Servidor
// Ativo" as the status again; never a line per request.
TEST_F(Programa, AnOutageOfTheLocalDatabaseIsLoggedOnceAndItsReturnOnce) {
  seed();
  testsupport::StallingProxy proxy(testsupport::dbServer().port);
  const int porta = testsupport::freePort();
  writeIni("[REST]\nUsar_Servidor_REST=1\nPorta_Servidor=" + std::to_string(porta) +
               "\nUsuario_REST=rest\nSenha_REST=segredo\n",
           conexaoSection(proxy.port(), dbName));
  NotifySocket socket(dir + "/notify.sock");
  ASSERT_TRUE(socket.ok());
  run({}, {{"NOTIFY_SOCKET", QString::fromStdString(socket.path)}});
  ASSERT_TRUE(waitForStderr("-> Servidor REST Ativo!\n")) << stderrText;
  const std::string resposta = "SELECT 40 + 2 AS Resposta";
  const auto consulta = [&] {
    auto c = testsupport::restClient(porta, "rest", "segredo");
    const auto r = c->Post("/Carrega_Query", httplib::Params{{"Sql_Text", resposta}});
    drainUntil([] { return false; }, 100);
    return r && r->body.find(core::base64Encode("[{\"Resposta\":42}]")) != std::string::npos;
  };
  ASSERT_TRUE(consulta()) << stderrText;

  const std::string fora = "-> Banco de dados local inacessível: Can't connect to server on '" +
                           testsupport::dbServer().host + ":" + std::to_string(proxy.port()) + "' (111)\n";
  const std::string volta = "-> Banco de dados local acessível novamente\n";
  proxy.cut();
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(consulta());
  ASSERT_TRUE(waitForStderr(fora)) << stderrText;
  proxy.restore();
  ASSERT_TRUE(drainUntil([&] { return consulta(); }, 30000)) << stderrText;
  ASSERT_TRUE(waitForStderr(volta)) << stderrText;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(consulta());

  const auto vezes = [&](const std::string& texto) {
    std::size_t n = 0;
    for (std::size_t at = stderrText.find(texto); at != std::string::npos;
         at = stderrText.find(texto, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(vezes("Banco de dados local inacessível"), 1u) << stderrText;
  EXPECT_EQ(vezes(volta), 1u) << stderrText;
  EXPECT_LT(stderrText.find(fora), stderrText.find(volta));

  // The status: the outage's line, then "Servidor Ativo" again.
  socket.receive();
  std::vector<std::string> status;
  for (const std::string& m : socket.messages)
    if (m.rfind("STATUS=", 0) == 0) status.push_back(m.substr(7));
  const auto linha_fora = std::find_if(status.begin(), status.end(), [](const std::string& m) {
    return m.find("Banco de dados local inacessível: ") != std::string::npos;
  });
  ASSERT_NE(linha_fora, status.end()) << socket.text();
  EXPECT_EQ(
      std::count_if(status.begin(), status.end(),
                    [](const std::string& m) { return m.find("Banco de dados local") != std::string::npos; }),
      1)
      << socket.text();
  EXPECT_NE(std::find(linha_fora, status.end(), "Servidor Ativo"), status.end()) << socket.text();
  EXPECT_EQ(status.back(), "Servidor Ativo") << socket.text();

  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  EXPECT_EQ(finish(), 0) << stderrText;
}

TEST_F(Programa, ARunWithoutADisplayKeepsThePlacementADesktopRunSaved) {
  seed();
  // On a large desktop screen, off Qt's offscreen stand-in.
  const std::string placement = "[WindowTcpSrv]\nTop=900\nLeft=1200\nWidth=1000\nHeight=600\n";
  writeIni(placement);
  run();
  ASSERT_TRUE(waitForStderr("-> Idle\n")) << stderrText;
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  EXPECT_EQ(finish(), 0) << stderrText;
  EXPECT_THAT(ini(), HasSubstr(placement));
}

// Without a display nobody can complete the settings tab: incomplete e-mail settings end the start
// at once with a status of its own (the unit does not restart on it), the reason logged and sent as
// the service's status, never READY=1, and the configuration file left as it was: none is created,
// nothing is completed, the old executable it names is not deleted.
TEST_F(Programa, WithoutADisplayIncompleteEmailSettingsEndTheStartAtOnceLeavingTheFileAlone) {
  const std::string text =
      "Erro: A configuração para o envio de emails de notificações está faltando campos!";
  const std::string iniPath = dir + "/tessovarin.ini";
  const std::string oldExe = dir + "/tessovarin_001";
  const struct {
    const char* name;
    std::string ini;  // empty: no configuration file
  } cases[] = {
      {"no configuration file (notifications on, no SMTP server)", ""},
      {"no SMTP server, no schedule, an old executable to delete",
       "[Email]\r\nAtivar_Email=1\r\nEmails=a@loja.test\r\n[Update]\r\nUltimo_Arquivo=" + oldExe + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(iniPath);
    if (!c.ini.empty()) {
      std::ofstream(iniPath, std::ios::binary) << c.ini;
      std::ofstream(oldExe) << "old build";
    }
    NotifySocket socket(dir + "/notify.sock");
    ASSERT_TRUE(socket.ok());
    stderrText.clear();
    run({}, {{"NOTIFY_SOCKET", QString::fromStdString(socket.path)}});
    // Its last notification waits until the manager has read the ones before.
    QElapsedTimer t;
    t.start();
    bool ended = false;
    while (!(ended = process.waitForFinished(100)) && t.elapsed() < 30000) socket.receive();
    ASSERT_TRUE(ended);
    stderrText += process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), Saida_Configuracao_Incompleta) << stderrText;
    EXPECT_THAT(stderrText, HasSubstr("-> * * *  " + text + "\n"));
    EXPECT_THAT(stderrText, Not(HasSubstr("Conectando em")));
    EXPECT_EQ(socket.count("STATUS=" + text), 1u) << socket.text();
    EXPECT_EQ(socket.count("READY=1"), 0u) << socket.text();
    if (c.ini.empty()) {
      EXPECT_FALSE(std::filesystem::exists(iniPath));
    } else {
      EXPECT_EQ(ini(), c.ini);
      EXPECT_TRUE(std::filesystem::exists(oldExe));
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/tessovarin.key"));
  }
}

// Each line reaches standard error with the priority chosen where it was logged, as sd-daemon's
// "<N>" prefix only when standard error is the journal (JOURNAL_STREAM names its device and inode;
// a stream of another inode, or none, is not it); the status says what the server does, then its
// last error.
TEST_F(Programa, StandardErrorHasThePriorityPrefixOnlyWhenItIsTheJournal) {
  seed();
  // The REST server switched on without a user: an error and a warning after "Idle".
  writeIni("[REST]\nUsar_Servidor_REST=1\nUsuario_REST=\n");
  const std::string error = "Usuário ou senha do servidor REST em branco, não será possível inicializá-lo";
  const std::string warning = "Não foi possível iniciar o Servidor REST!";
  const std::string errPath = dir + "/stderr.txt";
  enum Stream { kJournal, kAnotherStream, kNone };
  for (const Stream kind : {kJournal, kAnotherStream, kNone}) {
    SCOPED_TRACE(kind == kJournal ? "the journal" : kind == kAnotherStream ? "another stream" : "none named");
    const bool journal = kind == kJournal;
    std::ofstream(errPath, std::ios::trunc).close();
    struct stat st {};
    ASSERT_EQ(::stat(errPath.c_str(), &st), 0);
    const QString stream =
        kind == kNone ? QString() : QString("%1:%2").arg(st.st_dev).arg(st.st_ino + (journal ? 0 : 1));
    NotifySocket socket(dir + "/notify.sock");
    ASSERT_TRUE(socket.ok());
    process.setStandardErrorFile(QString::fromStdString(errPath));
    run({}, {{"NOTIFY_SOCKET", QString::fromStdString(socket.path)}, {"JOURNAL_STREAM", stream}});
    const auto written = [&] {
      std::ifstream in(errPath);
      std::ostringstream out;
      out << in.rdbuf();
      return out.str();
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return written().find(warning) != std::string::npos; }, 30000))
        << written();
    const std::string text = written();
    // The whole line holding `part`, from its start.
    const auto line = [&](const std::string& part) {
      const std::size_t at = text.find(part);
      if (at == std::string::npos) return std::string();
      const std::size_t start = text.rfind('\n', at);
      return text.substr(start == std::string::npos ? 0 : start + 1, at + part.size() - (start + 1));
    };
    const struct {
      std::string part, prefix;
    } lines[] = {{"-> Idle\n", "<6>"}, {"-> " + error + "\n", "<3>"}, {"-> " + warning + "\n", "<4>"}};
    for (const auto& l : lines) {
      const std::string full = line(l.part);
      ASSERT_FALSE(full.empty()) << l.part << text;
      const std::string prefix = journal ? l.prefix : "";
      EXPECT_EQ(full.substr(0, prefix.size()), prefix) << full;
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(full[prefix.size()]))) << full;  // the stamp
    }
    if (!journal) {
      EXPECT_EQ(text.find('<'), std::string::npos) << text;
    }

    socket.receive();
    std::vector<std::string> status;
    for (const std::string& m : socket.messages)
      if (m.rfind("STATUS=", 0) == 0) status.push_back(m.substr(7));
    ASSERT_GE(status.size(), 3u) << socket.text();
    EXPECT_THAT(status.front(), testing::StartsWith("Conectando em "));
    EXPECT_EQ(socket.count("STATUS=Servidor Ativo"), 1u);
    EXPECT_THAT(status.back(), testing::EndsWith(" -> " + error));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    EXPECT_EQ(finish(), 0);
  }
}

TEST_F(Programa, HelpAndVersionAnswerWithoutStartingTheServer) {
  const std::string version = "Tessovarin V. 1.0.0." + std::to_string(GetBuildNumber()) + "\n";
  const struct {
    QString option;
    std::string text;
  } cases[] = {{"--version", version}, {"--help", "  --version "}, {"-h", "  -h, --help "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option.toStdString());
    stderrText.clear();
    run({c.option});
    EXPECT_EQ(finish(), 0);
    const std::string out = process.readAllStandardOutput().toStdString();
    if (c.option == "--version")
      EXPECT_EQ(out, version);
    else
      EXPECT_THAT(out, HasSubstr(c.text));
    EXPECT_EQ(stderrText, "");
    EXPECT_FALSE(std::filesystem::exists(dir + "/tessovarin.ini")) << "the server started";
  }
}

// The service manager's notifications, on a datagram socket of the test's as systemd hands one to
// a Type=notify unit: READY=1 once start-up reached "Idle", WATCHDOG=1 from the loop at a third of
// WATCHDOG_USEC, STOPPING=1 when SIGTERM ends it; without NOTIFY_SOCKET nothing is sent.
TEST_F(Programa, TellsTheServiceManagerReadyWatchdogAndStopping) {
  seed();
  writeIni();
  for (const bool notify : {true, false}) {
    SCOPED_TRACE(notify ? "NOTIFY_SOCKET set" : "NOTIFY_SOCKET unset");
    NotifySocket socket(dir + "/notify.sock");
    ASSERT_TRUE(socket.ok());
    stderrText.clear();
    run({}, {{"NOTIFY_SOCKET", notify ? QString::fromStdString(socket.path) : QString()},
             {"WATCHDOG_USEC", "900000"},
             {"WATCHDOG_PID", ""},
             {"INVOCATION_ID", ""}});
    ASSERT_TRUE(waitForStderr("-> Idle\n")) << stderrText;
    if (notify) {
      ASSERT_TRUE(drainUntil([&] { return socket.count("READY=1") == 1; }, 30000)) << socket.text();
      // The pings keep coming while the loop runs.
      const std::size_t pings = socket.count("WATCHDOG=1");
      EXPECT_TRUE(drainUntil([&] { return socket.count("WATCHDOG=1") >= pings + 3; }, 30000))
          << socket.text();
      EXPECT_EQ(socket.count("STOPPING=1"), 0u);
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    EXPECT_EQ(finish(), 0) << stderrText;
    socket.receive();
    if (notify) {
      EXPECT_EQ(socket.count("STOPPING=1"), 1u) << socket.text();
      EXPECT_EQ(socket.count("READY=1"), 1u);
    } else {
      EXPECT_EQ(socket.text(), "");
    }
  }
}

TEST_F(Programa, WeighsABoxFromTheScaleAndSigtermEndsItWhileTheReaderBlocks) {
  testsupport::ScaleSimulator scale;
  ASSERT_TRUE(startConnectedTo(scale)) << stderrText;
  const std::string linha = testsupport::scaleLine("5001");
  ASSERT_TRUE(scale.send(linha + "\r"));
  // The block's own line is its last message; the label step answered as a report not found.
  ASSERT_TRUE(waitForStderr("-> " + testsupport::scaleBlock(linha) + "\n")) << stderrText;
  db::Connection c(testsupport::dbSettings(dbName));
  db::Query q(c);
  q.setSQL(
      "SELECT CONCAT(Numero_Caixa, '|', CB_DUN_14, '|', Identificador, '|', Etiqueta_Impressa) FROM "
      "pcp_Volumes_Produzidos");
  q.open();
  ASSERT_EQ(q.recordCount(), 1);
  EXPECT_EQ(q.field(0).asString(), "1|37891234567896|1|0");
  // The reader blocks on the silent scale; the signal still ends the program in order.
  QElapsedTimer t;
  t.start();
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  EXPECT_EQ(finish(), 0) << stderrText;
  EXPECT_LT(t.elapsed(), 30000);
  EXPECT_TRUE(testsupport::waitUntil([&] { return scale.clientClosed(); }));
}

TEST_F(Programa, GarbageAndFloodsFromTheScaleStayInBoundedMemoryLoseNoBlockAndSigtermStillEndsIt) {
  testsupport::ScaleSimulator scale;
  ASSERT_TRUE(startConnectedTo(scale)) << stderrText;
  const std::int64_t inicio_kb = memoryKb("VmRSS");
  ASSERT_GT(inicio_kb, 0);

  // Random bytes as fast as the program takes them: the reader is held back, memory stays put.
  std::mt19937 aleatorio(20240305);
  std::string lixo(1 << 16, '\0');
  std::size_t aceitos = 0;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 5000) {
    for (char& c : lixo) c = static_cast<char>(aleatorio());
    aceitos += scale.push(lixo, 100);
    process.waitForReadyRead(0);
    stderrText += process.readAllStandardError().toStdString();
  }
  EXPECT_LT(aceitos, std::size_t{256} << 20) << "the program read the scale without bound";

  // Then a flood of valid blocks: each one becomes a volume, once the garbage before it is done.
  constexpr int blocos = 2000;
  const std::string linha = testsupport::scaleLine("5001");
  std::string lote;
  for (int i = 0; i < blocos; ++i) lote += linha + "\r";
  std::atomic<std::size_t> enviados{0};
  std::thread envio([&] { enviados = scale.push(lote, 180000); });
  const bool todos = drainUntil(
      [&] { return firstValue("SELECT COUNT(*) FROM pcp_Volumes_Produzidos") == std::to_string(blocos); },
      180000);
  envio.join();
  EXPECT_EQ(enviados.load(), lote.size());
  EXPECT_TRUE(todos) << firstValue("SELECT COUNT(*) FROM pcp_Volumes_Produzidos") << " volumes";
  const std::int64_t pico_kb = memoryKb("VmHWM");
  if (testsupport::kPeakMemoryIsMeaningful) {
    EXPECT_LT(pico_kb - inicio_kb, 100 * 1024) << "peak " << pico_kb << " kB from " << inicio_kb << " kB";
  }
  // The scale's control bytes reached the log as escapes only.
  EXPECT_EQ(std::count_if(stderrText.begin(), stderrText.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n'; }),
            0);

  // A flood still queued when SIGTERM comes does not hold the program.
  std::string grande;
  for (int i = 0; i < 100000; ++i) grande += linha + "\r";
  std::thread mais([&] { scale.push(grande, 60000); });
  drainUntil([] { return false; }, 1000);
  QElapsedTimer fim;
  fim.start();
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  EXPECT_EQ(finish(), 0) << stderrText.substr(stderrText.size() > 2000 ? stderrText.size() - 2000 : 0);
  EXPECT_LT(fim.elapsed(), 15000);
  mais.join();
}

}  // namespace
