#include "app/Configuracao.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "platform/core/Text.h"
#include "platform/core/Utf8Text.h"
#include "platform/ini/IniFile.h"
#include "platform/ini/IniLock.h"
#include "platform/ini/ProtectedValue.h"

#ifndef TESSOVARIN_EMAILS_PADRAO
#define TESSOVARIN_EMAILS_PADRAO ""
#endif

namespace {

// Defaults that are not plain values.
struct Senha {};    // password: empty, stored protected
struct Porta_TCP {  // a TCP port: 1-65535
  int Padrao;
};
struct Hora_Do_Dia {};      // 0-23, anything else (65535 in the file) means not set
struct Hoje_Meia_Noite {};  // today at 00:00
struct Medida_Projetada {   // a designed measure of the window
  int TJanela_Padrao::*Medida;
};
struct Centrado {  // centres the window (of the size already read) on the screen
  const int& Tamanho;
  int TJanela_Padrao::*Tela;
};

constexpr const char* Secao_Tarefas = "Tarefas";

// The one list of sections and keys: name, field and default of every key. Each function visits
// one group of keys in the order in which they are written; a visitor sees the section first
// (v.Secao) and then every key as v(field, name, default). S is the section struct, const for
// the writers.

template <class V, class S>
void Chaves_Conexao(V& v, S& s) {
  v.Secao("Conexao");
  v(s.Servidor, "Servidor", "localhost");
  v(s.Porta, "Porta", Porta_TCP{3306});
  v(s.Base_Dados, "Base_Dados", "Bremfold");
  v(s.Usuario, "Usuario", "root");
  v(s.Senha, "Senha", Senha{});
}

template <class V, class S>
void Chaves_Email(V& v, S& s) {
  v.Secao("Email");
  v(s.Ativar_Email, "Ativar_Email", true);
  v(s.Emails, "Emails", TESSOVARIN_EMAILS_PADRAO);
  v(s.SMTP, "SMTP", "");
  v(s.Porta_SMTP, "Porta_SMTP", Porta_TCP{465});
  v(s.Conta_SMTP, "Conta_SMTP", "");
  v(s.Senha_SMTP, "Senha_SMTP", Senha{});
  v(s.SSL, "SSL", true);
  v(s.TLS, "TLS", true);
}

// Id_Balanca_PCP is written between Usuario_REST and Senha_REST.
template <class V, class S>
void Chaves_REST(V& v, S& s) {
  v.Secao("REST");
  v(s.Usar_Servidor_REST, "Usar_Servidor_REST", false);
  v(s.Porta_Servidor, "Porta_Servidor", Porta_TCP{8082});
  v(s.Impressora_Etiquetas_UniMov, "Impressora_Etiquetas_UniMov", "");
  v(s.Impressora_Etiquetas_Caixas, "Impressora_Etiquetas_Caixas", "");
  v(s.Impressora_Etiquetas_PCP, "Impressora_Etiquetas_PCP", "");
  v(s.Usuario_REST, "Usuario_REST", "bremrest");
  v(s.Id_Balanca_PCP, "Id_Balanca_PCP", std::int64_t{0});
  v(s.Senha_REST, "Senha_REST", Senha{});
}

// The four switches of section Tarefas, written by "Gravar".
template <class V, class S>
void Chaves_Tarefas(V& v, S& s) {
  v.Secao(Secao_Tarefas);
  v(s.Avisos_Vencimentos, "Avisos_Vencimentos", false);
  v(s.Exportacoes_Automaticas, "Exportacoes_Automaticas", false);
  v(s.Backup_Automatico, "Backup_Automatico", false);
  v(s.Ativar_Cresce_Vendas, "Ativar_Cresce_Vendas", false);
}

// The schedule of section Tarefas, written by its own writers.
template <class V, class S>
void Chaves_Agenda(V& v, S& s) {
  v.Secao(Secao_Tarefas);
  v(s.Hora_Execucao, "Hora_Execucao", Hora_Do_Dia{});
  v(s.Data_Ultima_Execucao, "Data_Ultima_Execucao", core::DateTime{});
  v(s.Ultima_Atualizacao_Saldo, "Ultima_Atualizacao_Saldo", Hoje_Meia_Noite{});
}

template <class V, class S>
void Chaves_Backup(V& v, S& s) {
  v.Secao("Backup");
  v(s.Path, "Path", "");
  v(s.Usar_Data_Nome_Arquivo, "Usar_Data_Nome_Arquivo", false);
}

template <class V, class S>
void Chaves_Update(V& v, S& s) {
  v.Secao("Update");
  v(s.Ultimo_Arquivo, "Ultimo_Arquivo", "");
  v(s.Usuario_FTP, "Usuario_FTP", "");
  v(s.Senha_FTP, "Senha_FTP", Senha{});
  v(s.Site_Fornecedor, "Site_Fornecedor", "");
  v(s.Chave_Publica, "Chave_Publica", "");
}

// Read in this order so Top and Left centre the window with the size just read.
template <class V, class S>
void Chaves_Janela(V& v, S& s) {
  v.Secao("WindowTcpSrv");
  v(s.Width, "Width", Medida_Projetada{&TJanela_Padrao::Largura});
  v(s.Height, "Height", Medida_Projetada{&TJanela_Padrao::Altura});
  v(s.Top, "Top", Centrado{s.Height, &TJanela_Padrao::Altura_Tela});
  v(s.Left, "Left", Centrado{s.Width, &TJanela_Padrao::Largura_Tela});
}

// The sections "Gravar" writes.
template <class V, class C>
void Chaves_Gravar(V& v, C& c) {
  Chaves_Email(v, c.Email);
  Chaves_REST(v, c.REST);
  Chaves_Tarefas(v, c.Tarefas);
  Chaves_Backup(v, c.Backup);
}

template <class V, class C>
void Todas_Chaves(V& v, C& c) {
  Chaves_Conexao(v, c.Conexao);
  Chaves_Gravar(v, c);
  Chaves_Agenda(v, c.Tarefas);
  Chaves_Update(v, c.Update);
  Chaves_Janela(v, c.WindowTcpSrv);
}

// Resolves a key's default.
struct Padroes {
  core::DateTime Hoje;
  TJanela_Padrao Janela;

  std::string operator()(const char* v) const { return v; }
  std::string operator()(Senha) const { return {}; }
  int operator()(Porta_TCP p) const { return p.Padrao; }
  std::uint16_t operator()(Hora_Do_Dia) const { return TConfiguracao::Hora_Nao_Definida; }
  core::DateTime operator()(Hoje_Meia_Noite) const { return Hoje; }
  int operator()(Medida_Projetada m) const { return Janela.*m.Medida; }
  // Integer division truncating like the original's div.
  int operator()(const Centrado& c) const { return (Janela.*c.Tela - c.Tamanho) / 2; }
  template <class T>
  T operator()(T v) const {
    return v;
  }
};

// Applies every default.
struct Aplica_Padroes {
  Padroes P;
  void Secao(const char*) {}
  void operator()(std::vector<std::string>& campo, const char*, const char* padrao) {
    campo = Emails_Para_Linhas(padrao);
  }
  template <class T, class D>
  void operator()(T& campo, const char*, const D& padrao) {
    campo = P(padrao);
  }
};

// The text a key's value is written as; a password's is its plain text (written protected).
std::string Texto(const std::string& v) { return v; }
std::string Texto(const std::vector<std::string>& v) { return Linhas_Para_Emails(v); }
std::string Texto(bool v) { return v ? "1" : "0"; }
std::string Texto(const core::DateTime& v) { return ini::formatDateTime(v); }
template <class T>
requires std::is_integral_v<T> std::string Texto(T v) { return std::to_string(v); }

// The administrator's text as a warning quotes it: at most this many bytes.
constexpr std::size_t Limite_Texto_Aviso = 80;

std::string Citado(std::string_view Texto) {
  const std::string_view inicio = core::utf8Prefix(Texto, Limite_Texto_Aviso);
  return "\"" + std::string(inicio) + (inicio.size() < Texto.size() ? "...\"" : "\"");
}

// Reads every visited key from the file, noting what it read. With Avisos_Valores (start-up's
// reading), a value that does not read as its type or is out of its range gets a warning naming
// the value used; for a key whose default means "not set", which Completa sets and writes, the
// warning waits there (Pendentes, by field) for the value it gets. Conhecidas collects the keys
// visited, section by section, for the unknown keys.
struct Leitor {
  const ini::IniFile& Ini;
  ini::PasswordProtector& Protecao;
  Padroes P;
  std::vector<std::string>& Avisos;
  TConfiguracao::TLidos& Lidos;
  std::map<const void*, std::string>* Pendentes = nullptr;
  bool Avisos_Valores = false;
  const char* S = "";
  std::vector<std::pair<const char*, std::vector<const char*>>> Conhecidas{};

  void Secao(const char* s) {
    S = s;
    if (std::none_of(Conhecidas.begin(), Conhecidas.end(),
                     [s](const auto& c) { return ini::sameName(c.first, s); }))
      Conhecidas.push_back({s, {}});
  }
  void Conhece(const char* nome) {
    for (auto& [secao, nomes] : Conhecidas)
      if (ini::sameName(secao, S)) nomes.push_back(nome);
  }
  template <class T, class D>
  void operator()(T& campo, const char* nome, const D& padrao) {
    Conhece(nome);
    Le(campo, nome, padrao);
    Lidos[{S, nome}] = TConfiguracao::TLido{Texto(campo), std::nullopt};
  }
  void operator()(std::string& campo, const char* nome, Senha) {
    Conhece(nome);
    const std::string guardado = Ini.readString(S, nome, "");
    std::optional<std::string> texto = Protecao.reveal(guardado, S, nome);
    if (!texto)
      Avisos.push_back(std::string("Senha protegida ilegível em [") + S + "] " + nome +
                       " (arquivo de chave ausente ou de outra instalação); usada senha vazia.");
    campo = texto.value_or("");
    TConfiguracao::TLido& lido = Lidos[{S, nome}] = TConfiguracao::TLido{campo, std::nullopt};
    if (!guardado.empty() && !ini::isProtectedValue(guardado)) lido.Senha_Plana = guardado;
  }

  // The key's text when it is there and not empty (an empty value is the default, as a missing key).
  std::optional<std::string> Escrito(const char* nome) const {
    if (!Ini.valueExists(S, nome)) return std::nullopt;
    std::string texto = Ini.readString(S, nome, "");
    if (texto.empty()) return std::nullopt;
    return texto;
  }
  std::string Inicio_Aviso(const char* nome, std::string_view texto, const char* problema) const {
    return std::string("Configuração: [") + S + "] " + nome + "=" + Citado(texto) + " " + problema;
  }
  template <class T>
  void Avisa(const char* nome, std::string_view texto, const char* problema, const T& usado) {
    if (Avisos_Valores) Avisos.push_back(Inicio_Aviso(nome, texto, problema) + "; usado " + Texto(usado));
  }
  void Adia(const void* campo, const char* nome, std::string_view texto, const char* problema) {
    if (Avisos_Valores && Pendentes) (*Pendentes)[campo] = Inicio_Aviso(nome, texto, problema);
  }

  void Le(std::string& campo, const char* nome, const char* padrao) {
    campo = Ini.readString(S, nome, padrao);
  }
  void Le(std::vector<std::string>& campo, const char* nome, const char* padrao) {
    campo = Emails_Para_Linhas(Ini.readString(S, nome, padrao));
  }
  // Read as an integer: any value other than 0 is true.
  void Le(bool& campo, const char* nome, bool padrao) {
    campo = padrao;
    const std::optional<std::string> texto = Escrito(nome);
    if (!texto) return;
    std::int64_t valor = 0;
    if (ini::parseInteger(*texto, valor))
      campo = valor != 0;
    else
      Avisa(nome, *texto, "não é um número (0 = desligado, 1 = ligado)", campo);
  }
  // An integer of the field's type; the default, with its warning, when the text is not one.
  // Returns the text of a value read.
  template <class I>
  std::optional<std::string> Le_Inteiro(I& campo, const char* nome, I padrao) {
    campo = padrao;
    std::optional<std::string> texto = Escrito(nome);
    if (texto && !ini::parseInteger(*texto, campo)) {
      Avisa(nome, *texto, "não é um número inteiro", campo);
      texto.reset();
    }
    return texto;
  }
  void Le(std::int64_t& campo, const char* nome, std::int64_t padrao) { Le_Inteiro(campo, nome, padrao); }
  template <class D>
  void Le(int& campo, const char* nome, const D& padrao) {
    Le_Inteiro(campo, nome, P(padrao));
  }
  // A port out of its range is used as it stands: what uses it says why it fails.
  void Le(int& campo, const char* nome, Porta_TCP padrao) {
    const std::optional<std::string> texto = Le_Inteiro(campo, nome, P(padrao));
    if (texto && (campo < 1 || campo > 65535)) Avisa(nome, *texto, "fora do intervalo 1-65535", campo);
  }
  void Le(std::uint16_t& campo, const char* nome, Hora_Do_Dia padrao) {
    campo = P(padrao);
    const std::optional<std::string> texto = Escrito(nome);
    std::int64_t hora = -1;
    const bool numero = texto && ini::parseInteger(*texto, hora);
    if (!texto || hora == TConfiguracao::Hora_Nao_Definida) return;
    if (numero && hora >= 0 && hora <= 23)
      campo = static_cast<std::uint16_t>(hora);
    else
      Adia(&campo, nome, *texto, "não é uma hora válida (0-23)");
  }
  template <class D>
  void Le(core::DateTime& campo, const char* nome, const D& padrao) {
    campo = P(padrao);
    const std::optional<std::string> texto = Escrito(nome);
    if (!texto || ini::parseDateTime(*texto, campo)) return;
    constexpr const char* problema = "não é uma data e hora válida (dd/mm/aaaa hh:mm:ss)";
    if (campo.isZero())
      Adia(&campo, nome, *texto, problema);
    else
      Avisa(nome, *texto, problema, campo);
  }

  // Start-up's reading: each key of a section read that no visit named.
  void Avisa_Chaves_Desconhecidas() {
    for (const auto& [secao, nomes] : Conhecidas)
      for (const std::string& chave : Ini.keys(secao)) {
        if (std::any_of(nomes.begin(), nomes.end(), [&](const char* n) { return ini::sameName(n, chave); }))
          continue;
        std::string aviso = std::string("Configuração: [") + secao + "] " +
                            std::string(core::utf8Prefix(chave, Limite_Texto_Aviso)) +
                            " não é uma chave conhecida, ignorada";
        if (const char* perto = Chave_Proxima(chave, nomes)) aviso += std::string("; seria ") + perto + "?";
        Avisos.push_back(std::move(aviso));
      }
  }
  // The known key a misspelling is most likely of: the nearest by edit distance, when it is near.
  static const char* Chave_Proxima(std::string_view chave, const std::vector<const char*>& nomes) {
    if (chave.size() > 2 * Limite_Texto_Aviso) return nullptr;
    const char* perto = nullptr;
    std::size_t melhor = 0;
    for (const char* n : nomes) {
      const std::size_t limite = std::min<std::size_t>(3, std::max<std::size_t>(1, std::strlen(n) / 4));
      const std::size_t d = core::iEditDistance(chave, n);
      if (d <= limite && (!perto || d < melhor)) perto = n, melhor = d;
    }
    return perto;
  }
};

// Writes the visited keys to the file; with Alvo set, only the key of that field; with
// Somente_Alterados, only the keys whose value differs from the one last read or written (Lidos)
// and the passwords the file still holds in the plain form they were read in. Gravados collects
// what was written, for Lidos once the file is replaced.
struct Escritor {
  ini::IniFile& Ini;
  ini::PasswordProtector& Protecao;
  const TConfiguracao::TLidos& Lidos;
  const void* Alvo = nullptr;
  bool Somente_Alterados = false;
  const char* S = "";
  std::vector<std::pair<TConfiguracao::TLidos::key_type, TConfiguracao::TLido>> Gravados{};

  void Secao(const char* s) { S = s; }

  template <class T, class D>
  void operator()(const T& campo, const char* nome, const D&) {
    if (Alvo != nullptr && Alvo != &campo) return;
    constexpr bool senha = std::is_same_v<D, Senha>;
    std::string texto = Texto(campo);
    if (Somente_Alterados && !Devido(nome, texto)) return;
    if constexpr (senha)
      // An empty password holds no secret; it stays empty so no key file is made for it.
      Ini.writeString(S, nome, texto.empty() ? texto : Protecao.protect(texto, S, nome));
    else
      Ini.writeString(S, nome, texto);
    Gravados.push_back({{S, nome}, TConfiguracao::TLido{std::move(texto), std::nullopt}});
  }

  bool Devido(const char* nome, const std::string& texto) const {
    const auto lido = Lidos.find({S, nome});
    if (lido == Lidos.end() || lido->second.Texto != texto) return true;
    const std::optional<std::string>& plana = lido->second.Senha_Plana;
    return plana && Ini.valueExists(S, nome) && Ini.readString(S, nome, "") == *plana;
  }
};

// Under the INI's lock: opens the file as it stands, writes the keys the visits pick and, when it
// wrote any, replaces the file and notes them in Lidos.
template <class Visita>
void Grava_Chaves(const std::string& Arquivo_Ini, TConfiguracao::TLidos& Lidos, Visita&& visita) {
  const ini::IniLock trava(Arquivo_Ini);
  ini::IniFile Ini(Arquivo_Ini);
  ini::PasswordProtector Protecao(ini::keyFileFor(Arquivo_Ini), Arquivo_Ini);
  Escritor e{Ini, Protecao, Lidos};
  visita(e);
  if (e.Gravados.empty()) return;
  Ini.updateFile();
  for (auto& [chave, lido] : e.Gravados) Lidos[chave] = std::move(lido);
}

// The keys of the listed fields, in the listed order.
template <class S>
void Visita_Campos(Escritor& e, void (*Chaves)(Escritor&, const S&), const S& secao,
                   std::initializer_list<const void*> campos) {
  for (const void* campo : campos) {
    e.Alvo = campo;
    Chaves(e, secao);
  }
  e.Alvo = nullptr;
}

template <class S>
void Grava_Campos(const std::string& Arquivo_Ini, TConfiguracao::TLidos& Lidos,
                  void (*Chaves)(Escritor&, const S&), const S& secao,
                  std::initializer_list<const void*> campos) {
  Grava_Chaves(Arquivo_Ini, Lidos, [&](Escritor& e) { Visita_Campos(e, Chaves, secao, campos); });
}

// The line of a file read in another encoding than UTF-8.
std::string Aviso_Codificacao(const ini::IniFile& Ini) {
  const char* lido = Ini.encoding() == ini::Encoding::Windows1252 ? "não é UTF-8; lido como Windows-1252"
                     : Ini.encoding() == ini::Encoding::Utf16BE   ? "está em UTF-16 BE; lido como UTF-16"
                                                                  : "está em UTF-16 LE; lido como UTF-16";
  return "Configuração: o arquivo " + Ini.fileName() + " " + lido +
         ", e a primeira gravação o converte todo para UTF-8";
}

core::DateTime Data_Hora(const core::DateTime& dia, int hora) {
  return dia.date().addSeconds(static_cast<std::int64_t>(hora) * 3600);
}

}  // namespace

TConfiguracao::TConfiguracao(std::string Arquivo_Ini) : Arquivo_Ini_(std::move(Arquivo_Ini)) {
  Aplica_Padroes a{};
  Todas_Chaves(a, *this);
}

std::string TConfiguracao::Arquivo_Chave() const { return ini::keyFileFor(Arquivo_Ini_); }

std::vector<std::string> TConfiguracao::Carrega(const core::DateTime& Agora, const TJanela_Padrao& Janela) {
  std::vector<std::string> Avisos = Le(Agora, Janela);
  for (std::string& aviso : Completa(Agora)) Avisos.push_back(std::move(aviso));
  return Avisos;
}

std::vector<std::string> TConfiguracao::Le(const core::DateTime& Agora, const TJanela_Padrao& Janela) {
  std::vector<std::string> Avisos;
  ini::IniFile Ini(Arquivo_Ini_);
  if (Ini.encoding() != ini::Encoding::Utf8) Avisos.push_back(Aviso_Codificacao(Ini));
  ini::PasswordProtector Protecao(Arquivo_Chave());
  FAvisos_Agenda_.clear();
  Leitor l{Ini, Protecao, Padroes{Agora.date(), Janela}, Avisos, FLidos_, &FAvisos_Agenda_, true};
  Todas_Chaves(l, *this);
  l.Avisa_Chaves_Desconhecidas();
  return Avisos;
}

std::vector<std::string> TConfiguracao::Completa(const core::DateTime& Agora) {
  std::vector<std::string> Avisos;
  // The file was read: a write that fails now leaves its value for this run and is reported.
  const auto grava = [&Avisos](auto&& Escrita) {
    try {
      Escrita();
    } catch (const ini::IniError& erro) {
      Avisos.push_back(erro.what());
    }
  };
  // A value set now: the warning Le left for the file's text, if any, with the value and whether
  // it reached the file, then the write's failure.
  const auto completa = [this, &Avisos](const void* Campo, const std::string& Usado, auto&& Escrita) {
    std::optional<std::string> falha;
    try {
      Escrita();
    } catch (const ini::IniError& erro) {
      falha = erro.what();
    }
    if (const auto aviso = FAvisos_Agenda_.find(Campo); aviso != FAvisos_Agenda_.end()) {
      Avisos.push_back(aviso->second + "; usado " + Usado + (falha ? "" : ", gravado no arquivo"));
      FAvisos_Agenda_.erase(aviso);
    }
    if (falha) Avisos.push_back(*falha);
  };
  if (Tarefas.Hora_Execucao == Hora_Nao_Definida) {
    Tarefas.Hora_Execucao = 8;
    completa(&Tarefas.Hora_Execucao, Texto(Tarefas.Hora_Execucao), [this] {
      Grava_Campos(Arquivo_Ini_, FLidos_, &Chaves_Agenda<Escritor, const TTarefas>, Tarefas,
                   {&Tarefas.Hora_Execucao});
    });
  }
  if (Tarefas.Data_Ultima_Execucao.isZero()) {
    Tarefas.Data_Ultima_Execucao = Data_Hora(Agora, Tarefas.Hora_Execucao);
    completa(&Tarefas.Data_Ultima_Execucao, Texto(Tarefas.Data_Ultima_Execucao),
             [this] { Grava_Data_Ultima_Execucao(); });
  }

  // The executable the last self-update moved aside; a file already gone counts as deleted.
  if (!Update.Ultimo_Arquivo.empty()) {
    struct stat st {};
    bool apagado = false;
    if (::lstat(Update.Ultimo_Arquivo.c_str(), &st) != 0)
      apagado = errno == ENOENT;
    else if (!S_ISDIR(st.st_mode))
      apagado = std::remove(Update.Ultimo_Arquivo.c_str()) == 0;
    if (apagado) {
      Update.Ultimo_Arquivo.clear();
      grava([this] { Grava_Ultimo_Arquivo(); });
    }
  }
  return Avisos;
}

std::vector<std::string> TConfiguracao::Carrega_Conexao() {
  std::vector<std::string> Avisos;
  ini::IniFile Ini(Arquivo_Ini_);
  ini::PasswordProtector Protecao(Arquivo_Chave());
  Leitor l{Ini, Protecao, Padroes{}, Avisos, FLidos_};
  Chaves_Conexao(l, Conexao);
  return Avisos;
}

std::vector<std::string> TConfiguracao::Carrega_Conta_FTP() {
  std::vector<std::string> Avisos;
  ini::IniFile Ini(Arquivo_Ini_);
  ini::PasswordProtector Protecao(Arquivo_Chave());
  Leitor l{Ini, Protecao, Padroes{}, Avisos, FLidos_};
  // Ultimo_Arquivo is this object's own state, kept as it stands.
  std::string Ultimo = Update.Ultimo_Arquivo;
  Chaves_Update(l, Update);
  Update.Ultimo_Arquivo = Ultimo;
  return Avisos;
}

void TConfiguracao::Grava() {
  const TConfiguracao& c = *this;
  Grava_Chaves(Arquivo_Ini_, FLidos_, [&c](Escritor& e) { Chaves_Gravar(e, c); });
}

namespace {

void Visita_Janela(Escritor& e, const TConfiguracao::TWindowTcpSrv& w) {
  Visita_Campos(e, &Chaves_Janela<Escritor, const TConfiguracao::TWindowTcpSrv>, w,
                {&w.Top, &w.Left, &w.Width, &w.Height});
}

}  // namespace

void TConfiguracao::Grava_Alteracoes() {
  const TConfiguracao& c = *this;
  Grava_Chaves(Arquivo_Ini_, FLidos_, [&c](Escritor& e) {
    e.Somente_Alterados = true;
    Visita_Janela(e, c.WindowTcpSrv);
    Chaves_Gravar(e, c);
  });
}

void TConfiguracao::Grava_Janela() {
  Grava_Chaves(Arquivo_Ini_, FLidos_, [this](Escritor& e) { Visita_Janela(e, WindowTcpSrv); });
}

void TConfiguracao::Grava_Agenda() {
  Grava_Campos(Arquivo_Ini_, FLidos_, &Chaves_Agenda<Escritor, const TTarefas>, Tarefas,
               {&Tarefas.Hora_Execucao, &Tarefas.Data_Ultima_Execucao});
}

void TConfiguracao::Grava_Data_Ultima_Execucao() {
  Grava_Campos(Arquivo_Ini_, FLidos_, &Chaves_Agenda<Escritor, const TTarefas>, Tarefas,
               {&Tarefas.Data_Ultima_Execucao});
}

void TConfiguracao::Grava_Ultima_Atualizacao_Saldo() {
  Grava_Campos(Arquivo_Ini_, FLidos_, &Chaves_Agenda<Escritor, const TTarefas>, Tarefas,
               {&Tarefas.Ultima_Atualizacao_Saldo});
}

void TConfiguracao::Grava_Ultimo_Arquivo() {
  Grava_Campos(Arquivo_Ini_, FLidos_, &Chaves_Update<Escritor, const TUpdate>, Update,
               {&Update.Ultimo_Arquivo});
}

namespace {

// Finds the password key a caller names and writes the value into it.
struct Escritor_Senha {
  Escritor& Base;
  std::string_view Secao_Pedida, Chave_Pedida;
  const std::string& Valor;
  bool Achou = false;

  void Secao(const char* s) { Base.Secao(s); }
  void operator()(const std::string&, const char* nome, Senha) {
    if (!Achou && ini::sameName(Base.S, Secao_Pedida) && ini::sameName(nome, Chave_Pedida)) {
      Achou = true;
      Base(Valor, nome, Senha{});
    }
  }
  template <class T, class D>
  void operator()(const T&, const char*, const D&) {}
};

}  // namespace

bool Grava_Senha_Protegida(const std::string& Arquivo_Ini, const std::string& Secao, const std::string& Chave,
                           const std::string& Senha_Texto) {
  const TConfiguracao c(Arquivo_Ini);
  TConfiguracao::TLidos Lidos;
  bool Achou = false;
  Grava_Chaves(Arquivo_Ini, Lidos, [&](Escritor& base) {
    Escritor_Senha e{base, Secao, Chave, Senha_Texto};
    Todas_Chaves(e, c);
    Achou = e.Achou;
  });
  return Achou;
}

std::vector<std::string> Emails_Para_Linhas(const std::string& Texto) {
  std::vector<std::string> Linhas;
  if (Texto.empty()) return Linhas;
  size_t inicio = 0;
  for (size_t virgula; (virgula = Texto.find(',', inicio)) != std::string::npos; inicio = virgula + 1)
    Linhas.push_back(ini::trim(std::string_view(Texto).substr(inicio, virgula - inicio)));
  Linhas.push_back(Texto.substr(inicio));
  return Linhas;
}

std::string Linhas_Para_Emails(const std::vector<std::string>& Linhas) {
  std::string Texto;
  for (const std::string& l : Linhas) {
    if (ini::trim(l).empty()) continue;
    if (!Texto.empty()) Texto += ",";
    Texto += l;
  }
  return Texto;
}
