#include "app/jobs/replicacao/Marcas_Envio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/core/ReplaceFile.h"
#include "platform/net/FtpClient.h"

namespace {

const std::string kCabecalho = "Custos em envio 1\n";
// Past this the file is rewritten with only what is marked.
constexpr std::size_t kLimite_Compactacao = 64 << 10;
// Far more than the requests of every worker can hold at once.
constexpr std::size_t kMaximo_Marcas = 100000;

std::runtime_error Erro_Sistema(const char* Passo, int Erro) {
  return std::runtime_error(std::string(Passo) + ": " + std::strerror(Erro));
}

std::string Chave(const TBase_Marcas& Base) {
  return net::urlEncode(Base.Servidor) + ":" + std::to_string(Base.Porta) + "/" + net::urlEncode(Base.Banco);
}

bool Chave_Valida(std::string_view Texto) {
  if (Texto.empty()) return false;
  for (const unsigned char c : Texto)
    if (c == 0 || (!std::isalnum(c) && !std::strchr("-._~%:/", c))) return false;
  return true;
}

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
  std::snprintf(Hex, sizeof Hex, "%08x", static_cast<unsigned>(Soma(Texto)));
  return Texto + " #" + Hex + "\n";
}

std::optional<std::int64_t> Id_Valido(std::string_view Texto) {
  std::int64_t Valor = 0;
  const auto [Fim, Erro] = std::from_chars(Texto.data(), Texto.data() + Texto.size(), Valor);
  if (Erro != std::errc() || Fim != Texto.data() + Texto.size() || Valor < 0) return std::nullopt;
  return Valor;
}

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

void Sincroniza_Pasta(const std::string& Pasta) {
  const int Fd = ::open(Pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) throw Erro_Sistema("open (pasta)", errno);
  // EINVAL: a file system with nothing to flush to.
  if (::fsync(Fd) != 0 && errno != EINVAL) {
    const int Erro = errno;
    ::close(Fd);
    throw Erro_Sistema("fsync (pasta)", Erro);
  }
  ::close(Fd);
}

}  // namespace

TMarcas_Envio::TMarcas_Envio(const std::string& Pasta)
    : fPasta(Pasta.empty() ? std::string(".") : Pasta),
      fArquivo((std::filesystem::path(fPasta) / kArquivo_Marcas_Envio).string()) {}

TMarcas_Envio::~TMarcas_Envio() { Fecha(); }

void TMarcas_Envio::Fecha() {
  if (fFd >= 0) ::close(fFd);
  fFd = -1;
}

void TMarcas_Envio::Carrega() {
  if (fCarregado) return;
  fCarregado = true;
  try {
    Le_Arquivo();
  } catch (const std::exception& Erro) {
    fMarcas.clear();
    fLimites.clear();
    fQuantas = 0;
    fIlegivel = true;
    fCorrompido = true;
    fMotivo = Erro.what();
    Fecha();
  }
}

void TMarcas_Envio::Le_Arquivo() {
  const int Fd = ::open(fArquivo.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    // Nothing in flight yet: made at the first mark (which says so if it cannot be).
    if (errno == ENOENT || errno == ENOTDIR) return;
    throw Erro_Sistema("open", errno);
  }
  std::string Conteudo;
  {
    struct Fecha_Fd {
      int Fd;
      ~Fecha_Fd() { ::close(Fd); }
    } Guarda{Fd};
    struct stat Estado {};
    if (::fstat(Fd, &Estado) != 0) throw Erro_Sistema("fstat", errno);
    if (!S_ISREG(Estado.st_mode)) throw std::runtime_error("não é um arquivo comum");
    if (static_cast<std::uint64_t>(Estado.st_size) > kMaximo_Bytes_Marcas)
      throw std::runtime_error("maior que " + std::to_string(kMaximo_Bytes_Marcas) + " bytes");
    char Bloco[65536];
    for (;;) {
      const ssize_t n = ::read(Fd, Bloco, sizeof Bloco);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw Erro_Sistema("read", errno);
      }
      if (n == 0) break;
      Conteudo.append(Bloco, static_cast<std::size_t>(n));
      if (Conteudo.size() > kMaximo_Bytes_Marcas)
        throw std::runtime_error("maior que " + std::to_string(kMaximo_Bytes_Marcas) + " bytes");
    }
  }
  if (Conteudo.compare(0, kCabecalho.size(), kCabecalho) != 0)
    throw std::runtime_error("cabeçalho desconhecido");

  std::map<std::string, std::set<std::int64_t>> Marcas;
  std::map<std::string, std::int64_t> Limites;
  bool Ilegivel = false;
  std::size_t Posicao = kCabecalho.size();
  std::size_t Numero_Linha = 1;
  // A last line without its end was being written when the program stopped: never acknowledged.
  const std::size_t Fim_Completo = Conteudo.rfind('\n') + 1;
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
    if (Tipo == "I" && Campos.size() == 1) {
      Ilegivel = true;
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
      Marcas[Base].insert(Ids.begin(), Ids.end());
    } else if (Tipo == "L" && Ids.size() == 1) {
      const auto Achada = Marcas.find(Base);
      if (Achada != Marcas.end()) {
        Achada->second.erase(Ids[0]);
        if (Achada->second.empty()) Marcas.erase(Achada);
      }
    } else if (Tipo == "T" && Ids.size() == 1) {
      Limites[Base] = Ids[0];
    } else {
      throw Invalida();
    }
  }
  fQuantas = 0;
  for (const auto& [Base, Ids] : Marcas) fQuantas += Ids.size();
  if (fQuantas > kMaximo_Marcas) throw std::runtime_error("marcas demais");
  fMarcas = std::move(Marcas);
  fLimites = std::move(Limites);
  fIlegivel = Ilegivel;
  fFd = ::open(fArquivo.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  // Not writable: the next write tries to rewrite it, and says why it cannot.
  fSujo = fFd < 0 || Fim_Completo != Conteudo.size();
  fTamanho = Conteudo.size();
  fTamanho_Base = 0;
}

std::string TMarcas_Envio::Registros_Duradouros() const {
  std::string Texto = kCabecalho;
  if (fIlegivel) Texto += Registro("I");
  for (const auto& [Base, Limite] : fLimites) Texto += Registro("T " + Base + " " + std::to_string(Limite));
  return Texto;
}

void TMarcas_Envio::Reescreve() {
  std::string Texto = Registros_Duradouros();
  const std::size_t Base = Texto.size();
  for (const auto& [Chave_Base, Ids] : fMarcas) {
    if (Ids.empty()) continue;
    std::string Linha = "M " + Chave_Base;
    for (const std::int64_t Id : Ids) Linha += " " + std::to_string(Id);
    Texto += Registro(Linha);
  }
  try {
    core::replaceFile(fArquivo, Texto, S_IRUSR | S_IWUSR);
  } catch (const std::system_error& Erro) {
    throw std::runtime_error(Erro.what());  // "<step>: <reason>"
  }
  Fecha();
  fCorrompido = false;
  fSujo = true;
  fFd = ::open(fArquivo.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fFd < 0) throw Erro_Sistema("open", errno);
  fSujo = false;
  fTamanho = Texto.size();
  fTamanho_Base = Base;
  fTamanho_Reescrito = Texto.size();
  // The rename is only lasting once the folder is on disk too.
  Sincroniza_Pasta(fPasta);
}

void TMarcas_Envio::Acrescenta(const std::string& Linhas, bool Duravel) {
  std::size_t Feito = 0;
  while (Feito < Linhas.size()) {
    const ssize_t n = ::write(fFd, Linhas.data() + Feito, Linhas.size() - Feito);
    if (n < 0) {
      if (errno == EINTR) continue;
      fSujo = true;
      throw Erro_Sistema("write", errno);
    }
    Feito += static_cast<std::size_t>(n);
    fTamanho += static_cast<std::size_t>(n);
  }
  if (Duravel && ::fsync(fFd) != 0 && errno != EINVAL) {
    // What the kernel failed to write is gone from its cache: the file is not trusted again.
    fSujo = true;
    throw Erro_Sistema("fsync", errno);
  }
}

void TMarcas_Envio::Marca(const TBase_Marcas& Base, const std::vector<std::int64_t>& Ids) {
  std::lock_guard Trava(fMutex);
  Carrega();
  if (fCorrompido) throw std::runtime_error("o arquivo não pôde ser lido (" + fMotivo + ")");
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
    if (fSujo || fFd < 0 || fTamanho + Texto.size() > std::max(kLimite_Compactacao, 2 * fTamanho_Reescrito))
      Reescreve();
    else
      Acrescenta(Texto, true);
  } catch (...) {
    for (const std::int64_t Id : Novas) Da_Base.erase(Id);
    fQuantas -= Novas.size();
    throw;
  }
}

void TMarcas_Envio::Limpa(const TBase_Marcas& Base, std::int64_t Id) {
  std::lock_guard Trava(fMutex);
  Carrega();
  // Nothing of an unreadable file is known: it stays as it is.
  if (fCorrompido) return;
  const std::string K = Chave(Base);
  const auto Achada = fMarcas.find(K);
  if (Achada == fMarcas.end() || !Achada->second.count(Id)) return;
  Achada->second.erase(Id);
  --fQuantas;
  try {
    if (fSujo || fFd < 0)
      Reescreve();
    else
      Acrescenta(Registro("L " + K + " " + std::to_string(Id)), false);
  } catch (...) {
    Achada->second.insert(Id);
    ++fQuantas;
    throw;
  }
  if (Achada->second.empty()) fMarcas.erase(Achada);
  if (fQuantas > 0 || fTamanho == fTamanho_Base) return;
  // Nothing in flight: the file goes back to its lasting records. A cut lost by a crash leaves
  // the records that cancel each other.
  if (fTamanho_Base > 0 && ::ftruncate(fFd, static_cast<off_t>(fTamanho_Base)) == 0) {
    fTamanho = fTamanho_Base;
    return;
  }
  try {
    Reescreve();
  } catch (const std::exception&) {
    // the file still holds what is marked; the next write tries again
    fSujo = true;
  }
}

bool TMarcas_Envio::Marcado(const TBase_Marcas& Base, std::int64_t Id) {
  std::lock_guard Trava(fMutex);
  Carrega();
  const std::string K = Chave(Base);
  const auto Limite = fLimites.find(K);
  if (Limite != fLimites.end()) {
    if (Id <= Limite->second) return true;
  } else if (fIlegivel) {
    return true;
  }
  const auto Achada = fMarcas.find(K);
  return Achada != fMarcas.end() && Achada->second.count(Id) > 0;
}

bool TMarcas_Envio::Sem_Limite(const TBase_Marcas& Base) {
  std::lock_guard Trava(fMutex);
  Carrega();
  const std::string K = Chave(Base);
  return fIlegivel && !fLimites.count(K) && !fLimites_Falhos.count(K);
}

void TMarcas_Envio::Limita(const TBase_Marcas& Base, std::int64_t Ultimo_Id) {
  std::lock_guard Trava(fMutex);
  Carrega();
  if (!fIlegivel) return;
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

std::string TMarcas_Envio::Aviso() {
  std::lock_guard Trava(fMutex);
  Carrega();
  if (fMotivo.empty() || fAvisado) return std::string();
  fAvisado = true;
  return "*** O arquivo das marcas de custos em envio " + fArquivo + " não pôde ser lido (" + fMotivo +
         "): os custos da fila são conferidos na loja antes de gravados, um a um.";
}
