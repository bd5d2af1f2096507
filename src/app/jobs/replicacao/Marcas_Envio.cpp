/*
 * Keeps, in one journal file, the queue row ids whose costs are in flight to each target database,
 * so that after a restart the job can tell which may already have reached a target. Each line is a
 * record ended by a checksum: "M" marks ids, "L" clears one, "T" sets a database's limit, and "I"
 * says every id counts as marked. Every public method takes fMutex and first calls Carrega, which
 * reads the file once. While the file is current, records are appended; otherwise, or once it
 * grows past its threshold, it is rewritten whole from memory.
 */
#include "app/jobs/replicacao/Marcas_Envio.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/net/FtpClient.h"

namespace {

// The exact first line of every file; anything else makes the whole file unreadable.
const std::string kCabecalho = "Custos em envio 1\n";
// Past this the file is rewritten with only what is marked.
constexpr std::size_t kLimite_Compactacao = 64 << 10;
// Far more than the requests of every worker can hold at once.
constexpr std::size_t kMaximo_Marcas = 100000;

std::string Chave(const TBase_Marcas& Base) {
  return net::urlEncode(Base.Servidor) + ":" + std::to_string(Base.Porta) + "/" + net::urlEncode(Base.Banco);
}

// The key is a record's second word, so it must be non-empty and made only of letters, digits and
// -._~%:/. NUL is refused on its own because strchr would match the string's terminator.
bool Chave_Valida(std::string_view Texto) {
  if (Texto.empty()) return false;
  for (const unsigned char c : Texto)
    if (c == 0 || (!std::isalnum(c) && !std::strchr("-._~%:/", c))) return false;
  return true;
}

// 32-bit FNV-1a over the record's bytes, used only to spot a torn or damaged line.
std::uint32_t Soma(std::string_view Texto) {
  std::uint32_t h = 2166136261u;
  for (const unsigned char c : Texto) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// The record with its checksum and end of line.
std::string Registro(const std::string& Texto) {
  char Hex[16];
  // Eight lowercase hex digits, for example a sum of 0x1a2b gives "00001a2b"; 16 bytes leave room
  // for the terminator.
  std::snprintf(Hex, sizeof Hex, "%08x", static_cast<unsigned>(Soma(Texto)));
  return Texto + " #" + Hex + "\n";
}

// The whole word must be a non-negative decimal: "12x", "", "-1", "+5" and values beyond int64 are
// all rejected.
std::optional<std::int64_t> Id_Valido(std::string_view Texto) {
  std::int64_t Valor = 0;
  const auto [Fim, Erro] = std::from_chars(Texto.data(), Texto.data() + Texto.size(), Valor);
  if (Erro != std::errc() || Fim != Texto.data() + Texto.size() || Valor < 0) return std::nullopt;
  return Valor;
}

// Splits on single spaces and keeps empty words: "M  k" gives "M", "", "k", and "" gives one empty
// word, so Campos[0] always exists.
std::vector<std::string_view> Palavras(std::string_view Linha) {
  std::vector<std::string_view> Saida;
  std::size_t Inicio = 0;
  while (Inicio <= Linha.size()) {
    const std::size_t Fim = std::min(Linha.find(' ', Inicio), Linha.size());
    Saida.push_back(Linha.substr(Inicio, Fim - Inicio));
    Inicio = Fim + 1;
  }
  return Saida;
}

// The folder's own failure, told apart from the file's: "fsync (pasta): <reason>".
std::runtime_error Erro_Pasta(const std::system_error& Erro) {
  std::string Texto = Erro.what();
  // Without a colon the tag goes at the end of the text.
  const std::size_t Passo = Texto.find(':');
  Texto.insert(Passo == std::string::npos ? Texto.size() : Passo, " (pasta)");
  return std::runtime_error(Texto);
}

// What the records of a file say. Throws std::runtime_error naming what cannot be read.
struct TRegistros {
  // Per key, the ids still marked once every "L" record has been applied.
  std::map<std::string, std::set<std::int64_t>> Marcas;
  std::map<std::string, std::int64_t> Limites;
  bool Tudo_Marcado = false;
};

// Records apply in file order, so an "L" cancels an earlier "M" and a later "T" replaces an
// earlier one. One bad line throws, and the whole file then counts as unreadable.
TRegistros Le_Registros(const std::string& Conteudo) {
  if (Conteudo.compare(0, kCabecalho.size(), kCabecalho) != 0)
    throw std::runtime_error("cabeçalho desconhecido");

  TRegistros Registros;
  std::size_t Posicao = kCabecalho.size();
  std::size_t Numero_Linha = 1;
  // A last line without its end was being written when the program stopped: never acknowledged.
  const std::size_t Fim_Completo = Conteudo.rfind('\n') + 1;
  // Stops at the last newline; the header always ends in one, so the unfinished tail is simply
  // skipped.
  while (Posicao < Fim_Completo) {
    ++Numero_Linha;
    const std::size_t Fim = Conteudo.find('\n', Posicao);
    const std::string_view Linha(Conteudo.data() + Posicao, Fim - Posicao);
    Posicao = Fim + 1;
    const auto Invalida = [&] {
      return std::runtime_error("linha " + std::to_string(Numero_Linha) + " inválida");
    };
    const std::size_t Marca_Soma = Linha.rfind(" #");
    if (Marca_Soma == std::string_view::npos) throw Invalida();
    char Hex[16];
    std::snprintf(Hex, sizeof Hex, "%08x", static_cast<unsigned>(Soma(Linha.substr(0, Marca_Soma))));
    if (Linha.substr(Marca_Soma + 2) != Hex) throw Invalida();
    const std::vector<std::string_view> Campos = Palavras(Linha.substr(0, Marca_Soma));
    const std::string_view Tipo = Campos[0];
    // "I" with more words falls through to the checks below and is refused.
    if (Tipo == "I" && Campos.size() == 1) {
      Registros.Tudo_Marcado = true;
      continue;
    }
    if (Campos.size() < 3 || !Chave_Valida(Campos[1])) throw Invalida();
    const std::string Base(Campos[1]);
    std::vector<std::int64_t> Ids;
    for (std::size_t i = 2; i < Campos.size(); ++i) {
      const auto Id = Id_Valido(Campos[i]);
      if (!Id) throw Invalida();
      Ids.push_back(*Id);
    }
    if (Tipo == "M") {
      Registros.Marcas[Base].insert(Ids.begin(), Ids.end());
    } else if (Tipo == "L" && Ids.size() == 1) {
      const auto Achada = Registros.Marcas.find(Base);
      if (Achada != Registros.Marcas.end()) {
        Achada->second.erase(Ids[0]);
        if (Achada->second.empty()) Registros.Marcas.erase(Achada);
      }
    } else if (Tipo == "T" && Ids.size() == 1) {
      Registros.Limites[Base] = Ids[0];
    } else {
      throw Invalida();
    }
  }
  return Registros;
}

}  // namespace

// An empty folder means the current directory.
TMarcas_Envio::TMarcas_Envio(const std::string& Pasta, core::JournalFiles& Arquivos)
    : fArquivos(Arquivos),
      fPasta(Pasta.empty() ? std::string(".") : Pasta),
      fArquivo((std::filesystem::path(fPasta) / kArquivo_Marcas_Envio).string()) {}

// On failure, marks and limits are dropped and everything counts as marked until limits are set.
// The reason is kept for Aviso.
void TMarcas_Envio::Carrega() {
  if (fEstado != TArquivo::Nao_Lido) return;
  try {
    Le_Arquivo();
  } catch (const std::exception& Erro) {
    fMarcas.clear();
    fLimites.clear();
    fQuantas = 0;
    fTudo_Marcado = true;
    fEstado = TArquivo::Ilegivel;
    fMotivo = Erro.what();
  }
}

void TMarcas_Envio::Le_Arquivo() {
  std::optional<std::string> Lido;
  try {
    Lido = fArquivos.read(fArquivo, kMaximo_Bytes_Marcas);
  } catch (const std::system_error& Erro) {
    // The code takes invalid_argument from read to mean the path is not a regular file.
    if (Erro.code() == std::errc::invalid_argument) throw std::runtime_error("não é um arquivo comum");
    throw;
  }
  // Nothing in flight yet: made at the first mark (which says so if it cannot be).
  if (!Lido) {
    fEstado = TArquivo::A_Reescrever;
    return;
  }
  const std::string& Conteudo = *Lido;
  if (Conteudo.size() > kMaximo_Bytes_Marcas)
    throw std::runtime_error("maior que " + std::to_string(kMaximo_Bytes_Marcas) + " bytes");
  TRegistros Registros = Le_Registros(Conteudo);
  fQuantas = 0;
  for (const auto& [Base, Ids] : Registros.Marcas) fQuantas += Ids.size();
  // The count is checked before anything is kept, so a failure leaves memory as it was.
  if (fQuantas > kMaximo_Marcas) throw std::runtime_error("marcas demais");
  fMarcas = std::move(Registros.Marcas);
  fLimites = std::move(Registros.Limites);
  fTudo_Marcado = Registros.Tudo_Marcado;
  // Not writable, or cut short: the next write rewrites it (and says why if it cannot).
  const bool Gravavel = fArquivos.writable(fArquivo);
  // The header check guarantees Conteudo is non-empty, so back() is valid.
  const bool Inteiro = Conteudo.back() == '\n';
  fEstado = Gravavel && Inteiro ? TArquivo::Em_Dia : TArquivo::A_Reescrever;
  fTamanho = Conteudo.size();
  // Where the lasting records end is unknown until a rewrite, so Limpa rewrites instead of
  // truncating.
  fTamanho_Base = 0;
}

// The records that must remain when nothing is in flight: "I" and the limits.
std::string TMarcas_Envio::Registros_Duradouros() const {
  std::string Texto = kCabecalho;
  if (fTudo_Marcado) Texto += Registro("I");
  for (const auto& [Base, Limite] : fLimites) Texto += Registro("T " + Base + " " + std::to_string(Limite));
  return Texto;
}

void TMarcas_Envio::Reescreve() {
  std::string Texto = Registros_Duradouros();
  const std::size_t Base = Texto.size();
  for (const auto& [Chave_Base, Ids] : fMarcas) {
    // Marca's fMarcas[K] can leave an empty set behind; such a set writes no line.
    if (Ids.empty()) continue;
    std::string Linha = "M " + Chave_Base;
    for (const std::int64_t Id : Ids) Linha += " " + std::to_string(Id);
    Texto += Registro(Linha);
  }
  fArquivos.replace(fArquivo, Texto, S_IRUSR | S_IWUSR);
  fEstado = TArquivo::Em_Dia;
  fTamanho = Texto.size();
  // Limpa truncates back to this size once nothing is in flight; fTamanho_Reescrito sets the next
  // compaction threshold.
  fTamanho_Base = Base;
  fTamanho_Reescrito = Texto.size();
  // The rename is only lasting once the folder is on disk too.
  try {
    fArquivos.syncFolder(fPasta);
  } catch (const std::system_error& Erro) {
    throw Erro_Pasta(Erro);
  }
}

// Any failure leaves the file to be rewritten. Only marks are synced: a lost clear merely leaves
// an id marked.
void TMarcas_Envio::Acrescenta(const std::string& Registros, bool Duravel) {
  try {
    fArquivos.append(fArquivo, Registros);
    fTamanho += Registros.size();
    // What the kernel failed to write is gone from its cache: the file is not trusted again.
    if (Duravel) fArquivos.sync(fArquivo);
  } catch (...) {
    fEstado = TArquivo::A_Reescrever;
    throw;
  }
}

// Ids already marked, or repeated in Ids, are skipped. For example, with {5} marked, Ids {5,7,7}
// writes "M k 7". Memory is updated first because Reescreve writes from memory, and the update is
// undone if writing fails.
void TMarcas_Envio::Marca(const TBase_Marcas& Base, const std::vector<std::int64_t>& Ids) {
  std::lock_guard Trava(fMutex);
  Carrega();
  if (fEstado == TArquivo::Ilegivel)
    throw std::runtime_error("o arquivo não pôde ser lido (" + fMotivo + ")");
  const std::string K = Chave(Base);
  std::set<std::int64_t>& Da_Base = fMarcas[K];
  std::vector<std::int64_t> Novas;
  for (const std::int64_t Id : Ids) {
    if (Id < 0) throw std::invalid_argument("Id_Fila_Replicacao negativo");
    if (!Da_Base.count(Id) && std::find(Novas.begin(), Novas.end(), Id) == Novas.end()) Novas.push_back(Id);
  }
  if (Novas.empty()) return;
  if (fQuantas + Novas.size() > kMaximo_Marcas) throw std::runtime_error("marcas demais em envio");
  std::string Linha = "M " + K;
  for (const std::int64_t Id : Novas) Linha += " " + std::to_string(Id);
  const std::string Texto = Registro(Linha);

  Da_Base.insert(Novas.begin(), Novas.end());
  fQuantas += Novas.size();
  try {
    // The threshold is the larger of 64 KiB and twice the last rewrite, so a 100 KiB rewrite is
    // next rewritten past 200 KiB.
    if (fEstado != TArquivo::Em_Dia ||
        fTamanho + Texto.size() > std::max(kLimite_Compactacao, 2 * fTamanho_Reescrito))
      Reescreve();
    else
      Acrescenta(Texto, true);
  } catch (...) {
    for (const std::int64_t Id : Novas) Da_Base.erase(Id);
    fQuantas -= Novas.size();
    throw;
  }
}

// A no-op for ids that are not marked; the mark is restored in memory if the "L" record cannot be
// written.
void TMarcas_Envio::Limpa(const TBase_Marcas& Base, std::int64_t Id) {
  std::lock_guard Trava(fMutex);
  Carrega();
  // Nothing of an unreadable file is known: it stays as it is.
  if (fEstado == TArquivo::Ilegivel) return;
  const std::string K = Chave(Base);
  const auto Achada = fMarcas.find(K);
  if (Achada == fMarcas.end() || !Achada->second.count(Id)) return;
  Achada->second.erase(Id);
  --fQuantas;
  try {
    if (fEstado != TArquivo::Em_Dia)
      Reescreve();
    else
      Acrescenta(Registro("L " + K + " " + std::to_string(Id)), false);
  } catch (...) {
    Achada->second.insert(Id);
    ++fQuantas;
    throw;
  }
  if (Achada->second.empty()) fMarcas.erase(Achada);
  // Returns when ids are still marked or the file already holds only its lasting records. Failures
  // below do not throw, because the mark is already cleared.
  if (fQuantas > 0 || fTamanho == fTamanho_Base) return;
  // Nothing in flight: the file goes back to its lasting records. A cut lost by a crash leaves
  // the records that cancel each other.
  try {
    if (fTamanho_Base > 0) {
      fArquivos.truncate(fArquivo, fTamanho_Base);
      fTamanho = fTamanho_Base;
      return;
    }
  } catch (const std::exception&) {
    // rewritten instead
  }
  try {
    Reescreve();
  } catch (const std::exception&) {
    // the file still holds what is marked; the next write tries again
    fEstado = TArquivo::A_Reescrever;
  }
}

// A database's limit replaces the all-marked state for that database. With limit 500, id 480 is
// marked, while 520 is marked only if an "M" record named it. With no limit, an all-marked state
// marks every id.
bool TMarcas_Envio::Marcado(const TBase_Marcas& Base, std::int64_t Id) {
  std::lock_guard Trava(fMutex);
  Carrega();
  const std::string K = Chave(Base);
  const auto Limite = fLimites.find(K);
  if (Limite != fLimites.end()) {
    if (Id <= Limite->second) return true;
  } else if (fTudo_Marcado) {
    return true;
  }
  const auto Achada = fMarcas.find(K);
  return Achada != fMarcas.end() && Achada->second.count(Id) > 0;
}

// True only while everything is marked, this database has no limit, and setting one has not failed
// earlier in this run, so Limita is tried at most once per database.
bool TMarcas_Envio::Sem_Limite(const TBase_Marcas& Base) {
  std::lock_guard Trava(fMutex);
  Carrega();
  const std::string K = Chave(Base);
  return fTudo_Marcado && !fLimites.count(K) && !fLimites_Falhos.count(K);
}

// Acts only in the all-marked state and only once per database; the rewrite is what makes the
// limit outlast a restart.
void TMarcas_Envio::Limita(const TBase_Marcas& Base, std::int64_t Ultimo_Id) {
  std::lock_guard Trava(fMutex);
  Carrega();
  if (!fTudo_Marcado) return;
  const std::string K = Chave(Base);
  if (fLimites.count(K)) return;
  fLimites[K] = Ultimo_Id;
  try {
    Reescreve();
  } catch (...) {
    // Unwritten, the limit would not outlive a restart: every row stays marked.
    fLimites.erase(K);
    fLimites_Falhos.insert(K);
    throw;
  }
}

// Returns the message once per run, and only when the file could not be read; otherwise it returns
// an empty string.
std::string TMarcas_Envio::Aviso() {
  std::lock_guard Trava(fMutex);
  Carrega();
  if (fMotivo.empty() || fAvisado) return std::string();
  fAvisado = true;
  return "*** O arquivo das marcas de custos em envio " + fArquivo + " não pôde ser lido (" + fMotivo +
         "): os custos da fila são conferidos na loja antes de gravados, um a um.";
}
