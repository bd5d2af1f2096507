/*
 * Sets up each window test: one Qt application for the whole executable, then, per test, a scratch
 * database named after the test and an empty temporary folder that holds the executable path and
 * its configuration file. SetUp must run before writeIni, seed, sql or start, because they all use
 * dbName and dir. start builds the window with the fixture's manual loop, its clock and the
 * environment flags, and log reads the window's memo back as plain texts. TearDown destroys the
 * window before it drops the database and removes the folder.
 */
#include "support/MainFormFixture.h"

#include <unistd.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/TestDatabase.h"

namespace testsupport {

// Only one QApplication may exist, so later calls return at once. argc and argv are static because
// QApplication keeps references to them for its whole life, and the application is never deleted.
void ensureApplication() {
  if (QApplication::instance()) return;
  // The offscreen platform is set only when the variable is unset, so a platform named by the
  // caller wins.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "tessovarin_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

void MainFormFixture::SetUp() {
  ensureApplication();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // For example, suite "Foo" and test "Bar" give "c2_Foo_Bar".
  std::string name = std::string("c2_") + info->test_suite_name() + "_" + info->name();
  // Characters that are not letters or digits become '_', such as the '/' of parameterized test
  // names.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  // Database names hold at most 64 characters; tests append suffixes of their own.
  if (name.size() > 40)
    name = name.substr(0, 32) + "_" + std::to_string(std::hash<std::string>{}(name) % 10000000);
  // dbName has at most 40 characters. A longer name becomes its first 32 characters, then '_',
  // then the hash modulo 10000000 (up to 7 digits), so two long names that share a prefix still
  // differ.
  dbName = name;
  // A fatal failure here ends SetUp, and gtest then skips the test body.
  ASSERT_TRUE(createScratchDatabase(dbName));
  // The process id keeps two runs of the same test in separate processes from sharing a folder.
  dir = (std::filesystem::temp_directory_path() / (dbName + "_" + std::to_string(::getpid()))).string();
  // Files left by an earlier run with the same name are removed first, so each test starts from an
  // empty folder.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The path is handed to the window's environment; writeIni puts tessovarin.ini beside it.
  exePath = dir + "/tessovarin";
}

void MainFormFixture::TearDown() {
  // The window goes before its database and its folder do.
  form.reset();
  dropDatabase(dbName);
  std::filesystem::remove_all(dir);
}

// Host, user and password come from dbServer(); port and database are parameters, so a test can
// build a section for a wrong port or another base.
std::string MainFormFixture::conexaoSection(int port, const std::string& database) const {
  const DbServer& s = dbServer();
  return "[Conexao]\nServidor=" + s.host + "\nPorta=" + std::to_string(port) + "\nBase_Dados=" + database +
         "\nUsuario=" + s.user + "\nSenha=" + s.password + "\n";
}

void MainFormFixture::writeIni(const std::string& extra, const std::string& conexao,
                               const std::string& email) {
  // trunc makes each call replace the whole file, and binary keeps each "\n" as written.
  std::ofstream out(dir + "/tessovarin.ini", std::ios::binary | std::ios::trunc);
  // The sections go in the order connection, e-mail, extra; an empty conexao means the scratch
  // database on the server's own port.
  out << (conexao.empty() ? conexaoSection(dbServer().port, dbName) : conexao) << email << extra;
}

void MainFormFixture::sql(const std::string& statements) {
  // The USE prefix runs the statements inside the scratch database, and a non-zero exit prints
  // them. The ASSERT returns only from this helper, not from the test.
  ASSERT_EQ(runAsRoot("USE `" + dbName + "`;\n" + statements), 0) << statements;
}

void MainFormFixture::seed(bool replicacao, bool ecommerce, bool cresceVendas) {
  // Turns a flag into the SQL literal 1 or 0.
  const auto b = [](bool v) { return std::string(v ? "1" : "0"); };
  // Store 1 belongs to company 7. In the backup files value, MariaDB reads the escaped \n as a
  // newline, so the column holds two names on separate lines.
  sql("INSERT INTO emp_Empresas (Id_Empresa, Razao, Pseudo, CNPJ_CPF) VALUES "
      "(7, 'Mercado Bom Preço Ltda', 'BOMPRECO', '12.345.678/0001-95');\n"
      "INSERT INTO sis_Lojas (Id_Loja, Id_Empresa, eCommerce, eCommerce_Magento) VALUES (1, 7, " +
      b(ecommerce) +
      ", 0);\n"
      "INSERT INTO sis_Parametros (Replicacao_Ativa, Cresce_Vendas_Ativo, Usuario_Backup, Senha_Backup, "
      "Pasta_Backup, Arquivos_Backup) VALUES (" +
      b(replicacao) + ", " + b(cresceVendas) +
      ", 'backup', 'segredo', '/srv/backup', 'bkpEmpresa\\nbkpFiscal');\n");
}

// When Terminar() reports that start-up chose to end, the window is not shown. processEvents then
// runs what FormCreate queued.
TMainForm& MainFormFixture::start(TEmail_Opcoes email) {
  form = std::make_unique<TMainForm>(TMainForm_Ambiente{
      loop, loop.clock(), exePath, noScreen, [this](const std::string& m) { messages.push_back(m); }, email,
      underServiceManager, notificationArea});
  if (!form->Terminar()) form->show();
  loop.processEvents();
  return *form;
}

TMainForm& MainFormFixture::startSeeded() {
  seed();
  writeIni();
  TMainForm& f = start();
  // The text of the first message box shown, if any, explains why the service did not start.
  EXPECT_TRUE(f.Servico_Iniciado()) << (messages.empty() ? "" : messages[0]);
  return f;
}

std::vector<std::string> MainFormFixture::log() const {
  std::vector<std::string> lines;
  // An empty document returns no lines instead of the single empty block it holds.
  if (!form || form->DisplayMemo->document()->isEmpty()) return lines;
  for (QTextBlock b = form->DisplayMemo->document()->begin(); b.isValid(); b = b.next()) {
    // The text from character 15 on is kept only when characters 11 to 14 are " -> ". For example,
    // "16/12 09:05 -> Idle" gives "Idle"; shorter or other lines stay whole.
    const std::string line = b.text().toStdString();
    // "dd/mm hh:nn -> " is 15 characters.
    lines.push_back(line.size() >= 15 && line.compare(11, 4, " -> ") == 0 ? line.substr(15) : line);
  }
  return lines;
}

}  // namespace testsupport
