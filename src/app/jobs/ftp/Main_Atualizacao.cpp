// The address report and the self-update: version gate, download, signature check, the executable
// moved aside, the package unpacked, the e-mail and the restart.

#include "app/jobs/ftp/Main_Atualizacao.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "app/jobs/ftp/Cliente_FTP.h"
#include "platform/core/ReplaceFile.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/loop/EventLoop.h"
#include "platform/net/HttpClient.h"
#include "util/UtilQv.h"
#include "util/exSQL.h"

namespace {

namespace fs = std::filesystem;

// Milliseconds between checks; the handler sets this on the timer at every tick, so the timer's
// own starting interval only governs the first check.
constexpr int Intervalo_Verificacao = 600000;
constexpr const char* Pasta_Pacote = "bin";
constexpr const char* Nome_Pacote = "Tessovarin.zip";
constexpr const char* Nome_Assinatura = "Tessovarin.zip.sig";

bool Le_Arquivo(const std::string& Caminho, std::string& Conteudo) {
  std::ifstream Entrada(Caminho, std::ios::binary);
  if (!Entrada) return false;
  // Reads the whole file as raw bytes; the signature is checked over exactly these bytes, so no
  // newline translation may happen.
  Conteudo.assign(std::istreambuf_iterator<char>(Entrada), {});
  // An empty file still returns true with an empty Conteudo; only a failed open or a hard stream
  // error returns false.
  return !Entrada.bad();
}

// Checks Assinatura over Dados with the PEM public key at Chave (Ed25519/Ed448, or RSA with PSS and
// SHA-256). Empty when it holds, else why not.
std::string Verifica_Assinatura(const std::string& Chave, const std::string& Dados,
                                const std::string& Assinatura) {
  // The unique_ptr closes the FILE on every return path, the early error strings included.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> Arquivo(std::fopen(Chave.c_str(), "rb"), &std::fclose);
  if (!Arquivo) return "chave pública não encontrada em " + Chave;
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> Publica(
      PEM_read_PUBKEY(Arquivo.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
  if (!Publica) return "chave pública ilegível em " + Chave;
  const int Tipo = EVP_PKEY_get_base_id(Publica.get());
  // Edwards keys sign the message itself and take no digest; RSA is checked with SHA-256 below.
  const bool Edwards = Tipo == EVP_PKEY_ED25519 || Tipo == EVP_PKEY_ED448;
  if (!Edwards && Tipo != EVP_PKEY_RSA) return "tipo de chave pública não aceito";
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> Contexto(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_PKEY_CTX* Chave_Ctx = nullptr;
  // Chave_Ctx receives a context owned by Contexto, so it is not freed on its own.
  if (!Contexto || EVP_DigestVerifyInit(Contexto.get(), &Chave_Ctx, Edwards ? nullptr : EVP_sha256(), nullptr,
                                        Publica.get()) != 1)
    return "falha preparando a verificação";
  // RSA signatures must use PSS padding; the salt length is recovered from the signature, so the
  // signer's salt length need not be known here.
  if (!Edwards && (EVP_PKEY_CTX_set_rsa_padding(Chave_Ctx, RSA_PKCS1_PSS_PADDING) != 1 ||
                   EVP_PKEY_CTX_set_rsa_pss_saltlen(Chave_Ctx, RSA_PSS_SALTLEN_AUTO) != 1))
    return "falha preparando a verificação";
  // One-shot verification over the whole package held in memory; only 1 means a match, and any
  // other value, errors included, becomes "assinatura inválida".
  const int Resultado =
      EVP_DigestVerify(Contexto.get(), reinterpret_cast<const unsigned char*>(Assinatura.data()),
                       Assinatura.size(), reinterpret_cast<const unsigned char*>(Dados.data()), Dados.size());
  return Resultado == 1 ? std::string() : "assinatura inválida";
}

using Arquivo_Zip = std::unique_ptr<archive, int (*)(archive*)>;

Arquivo_Zip Abre_Zip(const std::string& Caminho) {
  Arquivo_Zip Zip(archive_read_new(), &archive_read_free);
  if (!Zip) throw std::runtime_error("archive_read_new falhou");
  archive_read_support_format_zip(Zip.get());
  // 65536 is the read block size handed to libarchive; a failed open throws libarchive's own
  // message when it has one.
  if (archive_read_open_filename(Zip.get(), Caminho.c_str(), 65536) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(Zip.get()) ? archive_error_string(Zip.get())
                                                             : "arquivo ilegível");
  return Zip;
}

// Called when a header or data loop stops with anything other than end of archive.
[[noreturn]] void Erro_Zip(archive* Zip) {
  const char* Texto = archive_error_string(Zip);
  throw std::runtime_error(Texto ? Texto : "arquivo corrompido");
}

// The entry's file name; entries with an absolute path or a ".." step are refused.
std::string Nome_Entrada(const std::string& Caminho) {
  // Refuses an empty path, a leading slash or backslash, and a drive-letter form such as "C:x".
  if (Caminho.empty() || Caminho[0] == '/' || Caminho[0] == '\\' || (Caminho.size() > 1 && Caminho[1] == ':'))
    throw std::runtime_error("entrada com caminho absoluto: " + Caminho);
  std::string Parte;
  // Runs one index past the end so the final component is checked like the others.
  for (std::size_t i = 0; i <= Caminho.size(); ++i) {
    if (i == Caminho.size() || Caminho[i] == '/' || Caminho[i] == '\\') {
      if (Parte == "..") throw std::runtime_error("entrada com \"..\": " + Caminho);
      // A separator clears the component but the end does not, so the last component is the
      // result. Example: "dir/a.dll" gives "a.dll", "dir/" gives "" (the caller skips it), and
      // "dir/../a" throws at its ".." step.
      if (i < Caminho.size()) Parte.clear();
    } else {
      Parte += Caminho[i];
    }
  }
  return Parte;
}

}  // namespace

TAtualizacao::TAtualizacao(TPapeis_Job Papeis, const TAgenda_Tarefas& Agenda, TCliente_FTP& Ftp,
                           TAtualizacao_Ajustes Ajustes)
    : Relato(Papeis.Relato),
      Base_Local(Papeis.Base_Local),
      Agenda(Agenda),
      Ftp(Ftp),
      Ajustes(std::move(Ajustes)) {}

// Blocks until a report still in flight ends, so the job is not destroyed while its worker thread
// runs.
TAtualizacao::~TAtualizacao() { Aguarda_Registro_IP(); }

void TAtualizacao::ttMeuIpTimer(loop::Timer& Sender) {
  // Disabled first: the FTP work handler pumps window messages, and a tick arriving then would
  // re-enter this handler in mid-check.
  Sender.setEnabled(false);
  Sender.setInterval(Intervalo_Verificacao);
  try {
    // Reread at every tick, so a changed site, account or key applies from the next check on.
    Update = Ajustes.Update ? Ajustes.Update() : TConfiguracao::TUpdate{};
    const std::string Nome = Ajustes.Nome_Cliente ? Ajustes.Nome_Cliente() : std::string();
    if (!Nome.empty()) Registra_IP(Nome);
    // The daily run may hold the FTP client while it pumps events; the check comes back at the next
    // tick.
    if (!Agenda.Executando_Acoes_Diarias() && !Ftp.Em_Uso()) Verifica_Atualizacao();
  } catch (...) {
    // a failed check is tried again at the next tick; its FTP status lines are its trace
  }
  // After an installed update the timer stays off while the program ends; after a swallowed error
  // it is enabled as on any other tick.
  Sender.setEnabled(!Reiniciar_Sistema);
}

std::string TAtualizacao::Endereco_Registro(const std::string& Site, const std::string& Nome) {
  std::string Base = Site;
  while (!Base.empty() && Base.back() == '/') Base.pop_back();
  // Trailing slashes are stripped so the page is never joined with a doubled slash; the name is
  // percent-encoded because it goes into the query string.
  return Base + "/seta_ip.php?cliente=" + net::urlEncode(Nome);
}

void TAtualizacao::Registra_IP(const std::string& Nome) {
  if (Update.Site_Fornecedor.empty()) return;
  // A report still in flight makes this tick skip its report instead of starting a second thread;
  // a finished or never-started future lets a new one begin.
  if (Registro.valid() && Registro.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  net::HttpGetOptions Opcoes;
  Opcoes.connectTimeoutMs = Ajustes.Tempo_Conexao_ms;
  Opcoes.timeoutMs = Ajustes.Tempo_Total_ms;
  const std::string Endereco = Endereco_Registro(Update.Site_Fornecedor, Nome);
  // Endereco and Opcoes are captured by value, so the worker touches no member of the job; the new
  // future replaces the finished one.
  Registro = std::async(std::launch::async, [Endereco, Opcoes] {
    net::HttpResponse Resposta;
    std::string Erro;
    net::httpGet(Endereco, Opcoes, Resposta, Erro);  // the page's answer is not looked at
  });
}

void TAtualizacao::Aguarda_Registro_IP() {
  if (Registro.valid()) Registro.wait();
}

// Example: an executable prog.exe gives prog.zip beside it, and Arquivo_Assinatura gives
// prog.zip.sig.
std::string TAtualizacao::Arquivo_Pacote() const {
  return fs::path(Ajustes.Arquivo_Executavel).replace_extension(".zip").string();
}

std::string TAtualizacao::Arquivo_Assinatura() const { return Arquivo_Pacote() + ".sig"; }

bool TAtualizacao::Verifica_Atualizacao() {
  // A disconnected local database ends the check quietly, without throwing.
  if (!Base_Local.Db_Local().connected()) return false;  // the reconnect timer is at work
  {
    // A query of its own: the shared parameters query may be in use by a job that pumps events.
    std::unique_ptr<db::Query> Parametros =
        CriaQuery("SELECT Versao_Tessovarin FROM sis_Parametros LIMIT 1", Base_Local.Db_Local());
    // An empty parameters table reads as version 0, so the gate below stops the update unless the
    // running build number is negative.
    Versao_Integracao_Tessovarin =
        Parametros->isEmpty() ? 0 : GetFieldInt(Parametros->fieldByName("Versao_Tessovarin"));
    FreeDataSet(Parametros);
  }
  // Only a strictly newer published build goes on; an equal or older one returns false.
  if (Ajustes.Versao_Tessovarin >= Versao_Integracao_Tessovarin) return false;
  // Without the maker's key nothing can pass the check: no download, and one report per build
  // rather than one every ten minutes.
  if (Update.Chave_Publica.empty()) {
    // Reported only when the published build differs from the last one refused, which the field
    // keeps.
    if (Versao_Recusada_Sem_Chave != Versao_Integracao_Tessovarin)
      Relato.DisplayErro(
          "Atualização do Tessovarin recusada: nenhuma chave pública configurada (Update/Chave_Publica) "
          "- versão " +
          std::to_string(Versao_Integracao_Tessovarin));
    Versao_Recusada_Sem_Chave = Versao_Integracao_Tessovarin;
    return false;
  }

  const std::string Titulo =
      "Atualizando o Tessovarin para a Versão: " + std::to_string(Versao_Integracao_Tessovarin);
  Relato.DisplayTarefa(std::string(53, '='));
  Relato.DisplayTarefa(Titulo);
  if (Ajustes.Sinaliza)
    Ajustes.Sinaliza(true, Titulo, "Um momento que o Tessovarin está sendo atualizado...");

  // Fixed here for the rename and unpack steps, which read Arquivo_Tessovarin rather than the
  // settings.
  Arquivo_Tessovarin = Ajustes.Arquivo_Executavel;
  // Leftovers of an earlier attempt are removed first, so a failed download cannot leave stale
  // files to be verified.
  std::remove(Arquivo_Pacote().c_str());
  std::remove(Arquivo_Assinatura().c_str());
  // Fim passes Reiniciar_Sistema: after an install it signals true and the controls stay locked
  // while the program ends; otherwise they are unlocked.
  const auto Fim = [this] {
    if (Ajustes.Sinaliza) Ajustes.Sinaliza(Reiniciar_Sistema, "", "");
  };
  try {
    // The steps stop at the first false: nothing is renamed before the signature holds, and
    // nothing is unpacked before the old executable is moved aside.
    if (Baixa_Atualizacao() && Verifica_Pacote() && Renomeia_Executavel() && Descompacta_Atualizacao()) {
      Reiniciar_Sistema = true;
      const std::string Atualizado =
          "Tessovarin atualizado para a versão: " + std::to_string(Versao_Integracao_Tessovarin);
      // The program ends next: the journal keeps the line that the daily view loses with it.
      Relato.DisplayTarefa(Atualizado);
      Relato.Envia_Email_Notificacao("", "Atualização do Tessovarin", Atualizado);
      if (Ajustes.Encerra) Ajustes.Encerra();
    }
  } catch (...) {
    // The window is released before the exception reaches the timer handler.
    Fim();
    throw;
  }
  Fim();
  return Reiniciar_Sistema;
}

bool TAtualizacao::Baixa_Atualizacao() {
  Relato.Progresso_Posicao(0);
  bool Baixado = false;
  try {
    // The claim throws net::FtpError while the backup holds the client; the catch below resets the
    // bar and rethrows it.
    TCliente_FTP::TUso Uso(Ftp);  // disconnects when the download leaves this block
    // The FTP server is the local database's host; a false return from Conecta leaves Baixado
    // false without an error.
    if (Ftp.Conecta(Base_Local.Db_Local().settings().server, Ajustes.Porta_FTP, Update.Usuario_FTP,
                    Update.Senha_FTP)) {
      Ftp.FtpClient.changeDir(Pasta_Pacote);
      // The range is set from the package size before the get, so the work events scale to the
      // bar.
      Ftp.Faixa_Transferencia(Ftp.FtpClient.size(Nome_Pacote));
      Ftp.FtpClient.get(Nome_Pacote, Arquivo_Pacote());
      try {
        Ftp.FtpClient.get(Nome_Assinatura, Arquivo_Assinatura());
      } catch (const net::FtpError&) {
        // a package without its signature is refused by the check that follows
      }
      // True even when the signature get failed; Verifica_Pacote then refuses the package.
      Baixado = true;
    }
  } catch (...) {
    Relato.Progresso_Posicao(0);
    throw;
  }
  Relato.Progresso_Posicao(0);
  return Baixado;
}

bool TAtualizacao::Verifica_Pacote() {
  std::string Motivo;
  std::string Dados, Assinatura;
  if (Update.Chave_Publica.empty()) {
    Motivo = "nenhuma chave pública configurada (Update/Chave_Publica)";
  } else if (!Le_Arquivo(Arquivo_Assinatura(), Assinatura)) {
    Motivo = "assinatura " + std::string(Nome_Assinatura) + " não encontrada";
  } else if (!Le_Arquivo(Arquivo_Pacote(), Dados)) {
    Motivo = "pacote ilegível";
  } else {
    fs::path Chave(Update.Chave_Publica);
    // A relative key path is resolved against the executable's folder, not the working directory.
    if (Chave.is_relative()) Chave = fs::path(Ajustes.Arquivo_Executavel).parent_path() / Chave;
    Motivo = Verifica_Assinatura(Chave.string(), Dados, Assinatura);
  }
  // An empty Motivo means every check passed.
  if (Motivo.empty()) return true;
  // Both files are deleted on refusal, so the next tick downloads afresh.
  std::remove(Arquivo_Pacote().c_str());
  std::remove(Arquivo_Assinatura().c_str());
  Relato.DisplayErro("Atualização do Tessovarin recusada: " + Motivo + " - " + Arquivo_Pacote());
  return false;
}

bool TAtualizacao::Renomeia_Executavel() {
  const fs::path Executavel(Arquivo_Tessovarin);
  const fs::path Sem_Extensao = fs::path(Executavel).replace_extension();
  // Example: prog.exe is moved to prog_001.exe; if that rename fails, prog_002.exe is tried, and
  // so on up to prog_100.exe. Each target is deleted before its attempt, so an older moved-aside
  // copy is overwritten.
  for (int n = 1; n <= 100; ++n) {
    char Numero[8];
    std::snprintf(Numero, sizeof Numero, "_%03d", n);
    const std::string Destino = Sem_Extensao.string() + Numero + Executavel.extension().string();
    std::remove(Destino.c_str());
    // Moving the running file aside frees its name for the unpacked executable.
    if (std::rename(Arquivo_Tessovarin.c_str(), Destino.c_str()) == 0) {
      Ultimo_Tessovarin = Destino;
      // The moved-aside name is saved through the settings callback and kept in Ultimo_Tessovarin
      // for the rollback in Descompacta_Atualizacao.
      if (Ajustes.Grava_Ultimo_Arquivo) Ajustes.Grava_Ultimo_Arquivo(Ultimo_Tessovarin);
      return true;
    }
  }
  // All hundred attempts failed, so the chain stops and nothing is unpacked.
  return false;
}

bool TAtualizacao::Descompacta_Atualizacao() {
  const std::string Pacote = Arquivo_Pacote();
  const fs::path Base = fs::path(Arquivo_Tessovarin).parent_path();
  const std::string Nome_Executavel = fs::path(Arquivo_Tessovarin).filename().string();
  try {
    // Every entry is checked before anything is written.
    {
      // The first pass reads headers only; a bad name, or a link, device or other non-file entry,
      // throws before any file is replaced.
      Arquivo_Zip Zip = Abre_Zip(Pacote);
      archive_entry* Entrada = nullptr;
      int rc;
      while ((rc = archive_read_next_header(Zip.get(), &Entrada)) == ARCHIVE_OK) {
        Nome_Entrada(archive_entry_pathname(Entrada) ? archive_entry_pathname(Entrada) : "");
        const auto Tipo = archive_entry_filetype(Entrada);
        if (Tipo != AE_IFREG && Tipo != AE_IFDIR)
          throw std::runtime_error(std::string("entrada que não é arquivo: ") +
                                   archive_entry_pathname(Entrada));
      }
      // A header loop that ends in anything but end of archive means a corrupt package.
      if (rc != ARCHIVE_EOF) Erro_Zip(Zip.get());
    }
    // Folders stored in the package are not recreated: every file lands in the base folder,
    // written beside its namesake and moved over it (a running executable cannot be written).
    Arquivo_Zip Zip = Abre_Zip(Pacote);
    archive_entry* Entrada = nullptr;
    int rc;
    while ((rc = archive_read_next_header(Zip.get(), &Entrada)) == ARCHIVE_OK) {
      // Directories pass the first check but write nothing.
      if (archive_entry_filetype(Entrada) != AE_IFREG) continue;
      const std::string Nome = Nome_Entrada(archive_entry_pathname(Entrada));
      // Names that reduce to nothing, such as a stored folder "dir/", are skipped.
      if (Nome.empty() || Nome == ".") continue;
      const fs::path Destino = Base / Nome;
      std::string Conteudo;
      const void* Bloco;
      size_t Tamanho;
      la_int64_t Posicao;
      int r;
      while ((r = archive_read_data_block(Zip.get(), &Bloco, &Tamanho, &Posicao)) == ARCHIVE_OK)
        Conteudo.append(static_cast<const char*>(Bloco), Tamanho);
      if (r != ARCHIVE_EOF) Erro_Zip(Zip.get());
      // Only permission bits are kept, and an entry stored with none gets 0644. The executable
      // always gets at least 0755; for example, a stored 0600 becomes 0755.
      mode_t Modo = archive_entry_perm(Entrada) & 0777;
      if (Modo == 0) Modo = 0644;
      if (Nome == Nome_Executavel) Modo |= 0755;
      try {
        // The whole entry is buffered in Conteudo and handed over with its mode; a system_error
        // becomes a runtime_error naming the destination, which the catch below reports.
        core::replaceFile(Destino.string(), Conteudo, Modo);
      } catch (const std::system_error& Erro) {
        throw std::runtime_error("erro gravando " + Destino.string() + " - " + Erro.what());
      }
    }
    if (rc != ARCHIVE_EOF) Erro_Zip(Zip.get());
    // The package must put a file under the executable's own name; otherwise the catch restores
    // the old one.
    if (!fs::exists(Arquivo_Tessovarin)) throw std::runtime_error("o pacote não contém " + Nome_Executavel);
    return true;
  } catch (const std::exception& e) {
    Relato.DisplayErro("Erro descompactando " + Pacote + " - " + e.what());
    // Without a new executable in its place the old one goes back, so the program can start again.
    std::error_code ec;
    // Runs only when the executable's name is free and a moved-aside copy is known; if the rename
    // back fails, Ultimo_Tessovarin and the saved setting are left as they are.
    if (!fs::exists(Arquivo_Tessovarin, ec) && !Ultimo_Tessovarin.empty() &&
        std::rename(Ultimo_Tessovarin.c_str(), Arquivo_Tessovarin.c_str()) == 0) {
      // Cleared so the saved setting no longer names a file that is back under its own name.
      Ultimo_Tessovarin.clear();
      if (Ajustes.Grava_Ultimo_Arquivo) Ajustes.Grava_Ultimo_Arquivo("");
    }
    return false;
  }
}
