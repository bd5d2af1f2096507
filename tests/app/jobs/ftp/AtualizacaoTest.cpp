// The self-update and the address report: the package on the FTP server of ./test (a user whose
// root is the test's own folder, so "bin" is the test's), signed in the test with a fresh key, and
// the address page as an in-process HTTP stub.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/jobs/ftp/Cliente_FTP.h"
#include "app/jobs/ftp/Main_Atualizacao.h"
#include "platform/db/Script.h"
#include "platform/loop/ManualLoop.h"
#include "support/DbTestFixture.h"
#include "support/FtpServer.h"
#include "support/TempDir.h"
#include "support/TestJobHost.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ftpServer;
using testsupport::readWholeFile;

// Tests the self-update job and its address report end to end. Each test publishes a build number
// in sis_Parametros, places a zip and an optional detached Ed25519 signature in the FTP user's bin
// folder, then calls tick(), which runs the job's timer handler. The fixture's callbacks record
// the job's signals, last-file writes and end calls, while the test host collects task, error and
// journal lines and e-mails. Every fixture makes a fresh key, so a package verifies only when it
// was signed with that key, whose PEM sits beside the executable.
void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// A zip of (name, bytes) entries.
std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  // The write callback appends each block libarchive emits to out, so the whole archive is built
  // in memory; returning n tells libarchive the whole block was taken.
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  // Each entry is a regular file with mode 0644, and its header carries the exact size before the
  // data is written. Names pass through unchanged, so tests can store names such as "../x" or
  // absolute paths to exercise the job's extraction checks.
  for (const auto& [name, bytes] : entries) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
    archive_write_header(a, e);
    archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(e);
  }
  // Closing writes the zip's central directory into out; the string is not a complete archive
  // before this call.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// An Ed25519 key pair made at construction, used to sign packages and to export its public half as
// PEM.
struct Key {
  Key() : pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {}
  std::string sign(const std::string& data) const {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 is one-shot, so no digest is named and the data goes to EVP_DigestSign in a single
    // call; the first call, with a null buffer, only stores the signature length in n.
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get());
    size_t n = 0;
    EVP_DigestSign(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    std::string sig(n, '\0');
    // The second call writes the raw signature bytes; serve() stores them unchanged as the .sig
    // file.
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &n,
                   reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return sig;
  }
  void writePublic(const fs::path& p) const {
    FILE* f = std::fopen(p.c_str(), "wb");
    PEM_write_PUBKEY(f, pkey.get());
    std::fclose(f);
  }
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> pkey;
};

class AtualizacaoTest : public testsupport::ScratchDatabaseTest {
 protected:
  AtualizacaoTest() : ScratchDatabaseTest("upd") {}

  void SetUp() override {
    ScratchDatabaseTest::SetUp();
    // If the base class failed fatally (no scratch database), the rest of the setup is skipped.
    if (HasFatalFailure()) return;
    ftpUser = ftpServer().folder();
    // bin lies under the server root in the user's folder, so whatever is written here is what the
    // job downloads from "bin".
    bin = ftpServer().root / ftpUser / "bin";
    fs::create_directories(bin);
    host = std::make_unique<testsupport::TestJobHost>(connection());
    ftp = std::make_unique<TCliente_FTP>(host->Papeis());
    exe = install.file("tessovarin");
    // The executable holds known bytes, so tests can tell whether it was replaced, kept or
    // restored, and whether a tessovarin_NNN copy of it was made.
    writeFile(exe, "old build");
    key.writePublic(install.file("fabricante.pem"));
    update.Usuario_FTP = ftpUser;
    update.Senha_FTP = ftpServer().password;
    update.Chave_Publica = "fabricante.pem";  // beside the executable
    // The published build starts equal to the job's version 5, so no update is due until a test
    // calls publish with a higher number.
    exec("INSERT INTO sis_Parametros (Versao_Tessovarin) VALUES (5)");
    // The timer starts at 5000 ms; tests check that a tick leaves it at 600000 ms and enabled,
    // unless an install ends the program.
    timer = loop.createTimer();
    timer->setInterval(5000);
    timer->setEnabled(true);
    // The job is made last because makeJob reads exe, ftp and host.
    job = makeJob();
  }
  void TearDown() override {
    // The job refers to *ftp and to host's roles, so it is destroyed first, then the client, then
    // the host, all before the base drops the database.
    job.reset();
    ftp.reset();
    host.reset();
    ScratchDatabaseTest::TearDown();
  }

  std::unique_ptr<TAtualizacao> makeJob() {
    TAtualizacao_Ajustes a;
    a.Arquivo_Executavel = exe;
    a.Versao_Tessovarin = 5;
    // The callbacks read fixture fields at call time, so a test can change nome or update between
    // ticks and the next tick sees the new values.
    a.Nome_Cliente = [this] { return nome; };
    a.Update = [this] { return update; };
    a.Grava_Ultimo_Arquivo = [this](const std::string& f) { ultimo.push_back(f); };
    // Each signal is recorded as "locked|title|text" or "free|title|text", the form the tests
    // compare against.
    a.Sinaliza = [this](bool b, const std::string& t, const std::string& x) {
      signals.push_back((b ? "locked|" : "free|") + t + "|" + x);
    };
    a.Encerra = [this] { ++ended; };
    a.Porta_FTP = ftpServer().port;
    return std::make_unique<TAtualizacao>(host->Papeis(), host->agenda, *ftp, a);
  }
  void exec(const std::string& sql) { execSql(sql); }
  void publish(int version) {
    exec("UPDATE sis_Parametros SET Versao_Tessovarin = " + std::to_string(version));
  }
  // The package on the server with its signature (empty: none).
  void serve(const std::string& zip, const std::string& sig) {
    // The old signature is removed first, so a case with an empty sig does not inherit the
    // previous case's .sig.
    writeFile(bin / "Tessovarin.zip", zip);
    fs::remove(bin / "Tessovarin.zip.sig");
    if (!sig.empty()) writeFile(bin / "Tessovarin.zip.sig", sig);
  }
  std::string goodZip() const { return makeZip({{"tessovarin", "new build"}, {"lib/leia-me.txt", "notas"}}); }
  // A tick fires the timer handler once, then calls Aguarda_Registro_IP, so assertions run only
  // after both have returned.
  void tick() {
    job->ttMeuIpTimer(*timer);
    job->Aguarda_Registro_IP();
  }
  bool hasLine(const std::vector<std::string>& lines, const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

  std::string ftpUser;
  fs::path bin;
  testsupport::TempDir install{"atualizacao"};
  std::string exe;
  Key key;
  TConfiguracao::TUpdate update;
  std::string nome;
  std::vector<std::string> ultimo, signals;
  int ended = 0;
  loop::ManualLoop loop;
  std::unique_ptr<loop::Timer> timer;
  std::unique_ptr<testsupport::TestJobHost> host;
  std::unique_ptr<TCliente_FTP> ftp;
  std::unique_ptr<TAtualizacao> job;
};

TEST_F(AtualizacaoTest, OnlyANewerPublishedBuildStartsAnUpdate) {
  serve(goodZip(), key.sign(goodZip()));
  // An equal build, an older build and a NULL column all count as not newer.
  for (const char* published : {"5", "4", "NULL"}) {
    SCOPED_TRACE(published);
    exec(std::string("UPDATE sis_Parametros SET Versao_Tessovarin = ") + published);
    tick();
    EXPECT_TRUE(host->taskLines.empty());  // no line, not even an FTP status
    EXPECT_TRUE(signals.empty());
    EXPECT_EQ(readWholeFile(exe), "old build");
    EXPECT_TRUE(timer->enabled());
    EXPECT_EQ(timer->interval(), 600000);
  }
}

TEST_F(AtualizacaoTest, ASignedPackageIsInstalledAndTheProgramEnds) {
  const std::string zip = goodZip();
  serve(zip, key.sign(zip));
  // A stale tessovarin.zip in the install folder must not stop a fresh download from replacing it.
  writeFile(install.file("tessovarin.zip"), "left by a failed attempt");
  publish(7);
  tick();

  // The banner is exactly 53 '=' characters.
  EXPECT_EQ(host->taskLines[0], std::string(53, '='));
  EXPECT_EQ(host->taskLines[1], "Atualizando o Tessovarin para a Versão: 7");
  EXPECT_TRUE(hasLine(host->taskLines, "Download concluído."));
  EXPECT_EQ(readWholeFile(install.file("tessovarin_001")), "old build");
  EXPECT_EQ(readWholeFile(exe), "new build");
  // OR-ing owner_exec into the permissions leaves them unchanged only when that bit is already
  // set.
  EXPECT_TRUE(fs::status(exe).permissions() == (fs::status(exe).permissions() | fs::perms::owner_exec));
  EXPECT_EQ(readWholeFile(install.file("leia-me.txt")), "notas");  // stored folders are not recreated
  EXPECT_FALSE(fs::exists(install.path() / "lib"));
  EXPECT_EQ(ultimo, std::vector<std::string>{install.file("tessovarin_001")});
  EXPECT_EQ(job->Ultimo_Tessovarin, install.file("tessovarin_001"));
  ASSERT_EQ(host->emails.size(), 1u);
  EXPECT_EQ(host->emails[0].to, "");
  EXPECT_EQ(host->emails[0].subject, "Atualização do Tessovarin");
  EXPECT_EQ(host->emails[0].text, "Tessovarin atualizado para a versão: 7");
  // The journal has its own line of it: the program ends next.
  EXPECT_EQ(host->taskLines.back(), "Tessovarin atualizado para a versão: 7");
  EXPECT_EQ(host->priorities["Tessovarin atualizado para a versão: 7"], core::LogPriority::info);
  EXPECT_TRUE(job->Reiniciar_Sistema);
  EXPECT_EQ(ended, 1);
  // A successful run ends with the locked flag still set and empty texts; failed runs end with
  // "free||" instead.
  EXPECT_EQ(signals,
            (std::vector<std::string>{
                "locked|Atualizando o Tessovarin para a Versão: 7|Um momento que o Tessovarin está sendo "
                "atualizado...",
                "locked||"}));
  EXPECT_FALSE(timer->enabled());  // no more checks once installed
  EXPECT_FALSE(ftp->Em_Uso());
  EXPECT_FALSE(ftp->FtpClient.connected());
}

TEST_F(AtualizacaoTest, ALeftoverThatCannotBeDeletedTakesTheNextNumber) {
  // A non-empty folder named tessovarin_001 stays in place, so the backup of the old executable
  // takes the next number, 002.
  fs::create_directories(install.path() / "tessovarin_001" / "preso");
  const std::string zip = goodZip();
  serve(zip, key.sign(zip));
  publish(6);
  tick();
  EXPECT_EQ(readWholeFile(install.file("tessovarin_002")), "old build");
  EXPECT_EQ(readWholeFile(exe), "new build");
  EXPECT_EQ(ultimo, std::vector<std::string>{install.file("tessovarin_002")});
}

TEST_F(AtualizacaoTest, APackageThatFailsTheCheckIsNeverInstalled) {
  const std::string zip = goodZip();
  Key other;
  struct Caso {
    const char* name;
    std::string served, sig, keyFile;
    const char* reason;
  };
  const Caso casos[] = {
      {"signed by another key", zip, other.sign(zip), "fabricante.pem", "assinatura inválida"},
      {"altered after signing", zip + "x", key.sign(zip), "fabricante.pem", "assinatura inválida"},
      {"no signature", zip, "", "fabricante.pem", "assinatura Tessovarin.zip.sig não encontrada"},
      {"no public key configured", zip, key.sign(zip), "", "nenhuma chave pública configurada"},
      {"public key file missing", zip, key.sign(zip), "falta.pem", "chave pública não encontrada"},
  };
  publish(7);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.name);
    host->clearRecords();
    signals.clear();
    serve(c.served, c.sig);
    // The key file is read through the Update callback on each tick, so this assignment takes
    // effect for the current case.
    update.Chave_Publica = c.keyFile;
    tick();
    EXPECT_EQ(readWholeFile(exe), "old build");
    EXPECT_FALSE(fs::exists(install.file("tessovarin_001")));
    EXPECT_FALSE(fs::exists(install.file("tessovarin.zip")));
    EXPECT_FALSE(fs::exists(install.file("tessovarin.zip.sig")));
    ASSERT_EQ(host->errorLines.size(), 1u);
    EXPECT_NE(host->errorLines[0].find("Atualização do Tessovarin recusada: " + std::string(c.reason)),
              std::string::npos)
        << host->errorLines[0];
    ASSERT_EQ(host->emails.size(), 1u);  // the error's e-mail, not the update's
    EXPECT_EQ(host->emails[0].subject, "Erro ocorrido no Tessovarin.");
    EXPECT_FALSE(job->Reiniciar_Sistema);
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(ultimo.empty());
    // The list is empty when the refusal came before any locking; otherwise the last signal frees
    // the controls.
    EXPECT_TRUE(signals.empty() || signals.back() == "free||");
    EXPECT_TRUE(timer->enabled());
  }
  // Without a key the refusal is reported once per published build, and nothing is downloaded.
  update.Chave_Publica = "";
  for (int version : {8, 9}) {  // 7 was reported above
    publish(version);
    host->clearRecords();
    tick();
    tick();
    // Two ticks on one published build yield a single error line, and no task lines show that no
    // download started.
    EXPECT_EQ(host->errorLines.size(), 1u);
    EXPECT_TRUE(host->taskLines.empty());
  }
}

TEST_F(AtualizacaoTest, EntriesOutsideTheFolderAreRefusedAndTheOldExecutableComesBack) {
  publish(7);
  // The three bad names escape the folder in different ways: a parent step, an absolute path, and
  // a parent step nested below a subfolder.
  for (const char* bad : {"../fora.txt", "/tmp/fora.txt", "sub/../../fora.txt"}) {
    SCOPED_TRACE(bad);
    host->clearRecords();
    ultimo.clear();
    const std::string zip = makeZip({{"tessovarin", "new build"}, {bad, "x"}});
    serve(zip, key.sign(zip));
    tick();
    ASSERT_EQ(host->errorLines.size(), 1u)
        << ::testing::PrintToString(host->taskLines) << ::testing::PrintToString(host->lines);
    EXPECT_EQ(
        host->errorLines[0].rfind("Erro descompactando " + install.file("tessovarin.zip") + " - entrada", 0),
        0u)
        << host->errorLines[0];
    EXPECT_EQ(readWholeFile(exe), "old build");  // nothing was written, the executable went back
    EXPECT_FALSE(fs::exists(install.file("tessovarin_001")));
    EXPECT_FALSE(fs::exists(install.path().parent_path() / "fora.txt"));
    // The backup path is recorded before extraction, and an empty string is recorded once the old
    // executable has been put back: two calls per refused package.
    EXPECT_EQ(ultimo, (std::vector<std::string>{install.file("tessovarin_001"), ""}));
    EXPECT_FALSE(job->Reiniciar_Sistema);
    EXPECT_TRUE(timer->enabled());
  }
}

TEST_F(AtualizacaoTest, TheCheckWaitsForTheDailyRunAndTheFtpClientAndSwallowsErrors) {
  const std::string zip = goodZip();
  serve(zip, key.sign(zip));
  publish(7);
  // While the daily run is marked as executing, a tick starts nothing.
  host->agenda.Marca_Inicio(TTarefa::Executando_Acoes_Diarias);
  tick();
  EXPECT_TRUE(host->taskLines.empty());
  host->agenda.Marca_Fim(TTarefa::Executando_Acoes_Diarias);
  {
    // The TUso guard marks the client in use for this block, so the tick inside it must skip; the
    // client is free again once the block ends.
    TCliente_FTP::TUso backup(*ftp);
    tick();
    EXPECT_TRUE(host->taskLines.empty());
  }
  // A refused login: the FTP status lines are the only trace; the controls come free again.
  update.Senha_FTP = "";
  tick();
  EXPECT_TRUE(host->errorLines.empty());
  EXPECT_TRUE(host->emails.empty());
  EXPECT_EQ(readWholeFile(exe), "old build");
  EXPECT_EQ(signals.back(), "free||");
  EXPECT_TRUE(timer->enabled());
  EXPECT_FALSE(ftp->Em_Uso());
  // Then the next tick installs it.
  update.Senha_FTP = ftpServer().password;
  tick();
  EXPECT_EQ(readWholeFile(exe), "new build");
}

TEST_F(AtualizacaoTest, TheAddressReportAsksThePageForTheStore) {
  httplib::Server page;
  std::mutex m;
  std::vector<std::string> seen;
  // The handler runs on the server thread, so seen is guarded by the mutex.
  page.Get("/seta_ip.php", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard l(m);
    seen.push_back(req.target);
    res.set_content("ok", "text/html");
  });
  // Port 0 binding on loopback gets a free port from the system, so parallel runs do not clash.
  const int port = page.bind_to_any_port("127.0.0.1");
  // listen_after_bind blocks, so it runs on its own thread; the loop below waits until the server
  // accepts connections before any tick.
  std::thread t([&] { page.listen_after_bind(); });
  while (!page.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  update.Site_Fornecedor = "http://127.0.0.1:" + std::to_string(port) + "/";
  nome = "Loja Centro & Cia";
  tick();
  nome = "";  // no name: no request
  tick();
  nome = "BOMPRECO";
  update.Site_Fornecedor = "";  // no site: no request
  tick();
  // The server thread is stopped and joined before seen is read, so no handler can still be
  // appending.
  page.stop();
  t.join();
  // Only the first tick had both a client name and a site; in the query, the space becomes %20 and
  // the ampersand becomes %26.
  EXPECT_EQ(seen, std::vector<std::string>{"/seta_ip.php?cliente=Loja%20Centro%20%26%20Cia"});
  EXPECT_TRUE(timer->enabled());
}

}  // namespace
