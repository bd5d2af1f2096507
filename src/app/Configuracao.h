#pragma once
// The configuration file beside the executable (same path, extension ".ini"): every section and
// key the program reads, in one typed home. Each key's name and default are written once, in
// Configuracao.cpp; the fields below are the keys' types. No widget here: the main window copies
// these values into the configuration tab after loading and back before saving.
//
// Passwords (Conexao.Senha, Email.Senha_SMTP, REST.Senha_REST, Update.Senha_FTP) are held here in
// plain text; the file holds them in protected form (platform/ini/ProtectedValue.h) under the key
// file beside the INI (same path, extension ".key"). A plain password typed into the file by hand
// is read as it stands.
//
// Every Grava_* takes the INI's lock (ini::IniLock, also held by the tool tessovarin-senha), opens
// the file as it stands on disk, changes only its own keys and replaces the file, so no writer
// undoes another's key; it throws ini::IniError when that fails. Not thread-safe: the
// user-interface thread owns the object.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/DateTime.h"

// What the placement defaults of section WindowTcpSrv depend on: the window's designed size and
// the screen's size. Width and Height default to the designed size; Top and Left centre the window
// (with the size read) on the screen.
struct TJanela_Padrao {
  int Largura = 0;
  int Altura = 0;
  int Largura_Tela = 0;
  int Altura_Tela = 0;
};

class TConfiguracao {
 public:
  // Hora_Execucao's "not set" value; any value outside 0-23 found in the file counts as not set.
  static constexpr std::uint16_t Hora_Nao_Definida = 65535;

  // Section Conexao: the local database; read at every connection, never written by the program.
  struct TConexao {
    std::string Servidor;
    int Porta = 0;
    std::string Base_Dados;
    std::string Usuario;
    std::string Senha;
  };

  // Section Email: the notification e-mail. Emails holds the recipients box, one line per entry
  // (see Emails_Para_Linhas / Linhas_Para_Emails for the text form).
  struct TEmail {
    bool Ativar_Email = false;
    std::vector<std::string> Emails;
    std::string SMTP;
    int Porta_SMTP = 0;
    std::string Conta_SMTP;
    std::string Senha_SMTP;
    bool SSL = false;
    bool TLS = false;
  };

  // Section REST: REST server, label printers and production scale (0 = no scale).
  struct TREST {
    bool Usar_Servidor_REST = false;
    int Porta_Servidor = 0;
    std::string Impressora_Etiquetas_UniMov;
    std::string Impressora_Etiquetas_Caixas;
    std::string Impressora_Etiquetas_PCP;
    std::string Usuario_REST;
    std::int64_t Id_Balanca_PCP = 0;
    std::string Senha_REST;
  };

  // Section Tarefas: the four task switches ("Gravar") and the schedule kept by its own writers.
  // Data_Ultima_Execucao is the next time the daily actions are due (zero = not set).
  struct TTarefas {
    bool Avisos_Vencimentos = false;
    bool Exportacoes_Automaticas = false;
    bool Backup_Automatico = false;
    bool Ativar_Cresce_Vendas = false;
    std::uint16_t Hora_Execucao = Hora_Nao_Definida;
    core::DateTime Data_Ultima_Execucao;
    core::DateTime Ultima_Atualizacao_Saldo;
  };

  // Section Backup: local folder of the backup copies.
  struct TBackup {
    std::string Path;
    bool Usar_Data_Nome_Arquivo = false;
  };

  // Section Update: the previous executable still to be deleted, the self-update's FTP account,
  // the vendor site of the address report (scheme and host, e.g. "https://www.example.com.br";
  // empty: no report) and the PEM public key that update packages must be signed for (a path,
  // relative to the executable's folder; empty: no update is installed). Only Ultimo_Arquivo is
  // ever written by the program.
  struct TUpdate {
    std::string Ultimo_Arquivo;
    std::string Usuario_FTP;
    std::string Senha_FTP;
    std::string Site_Fornecedor;
    std::string Chave_Publica;
  };

  // Section WindowTcpSrv: the main window's placement.
  struct TWindowTcpSrv {
    int Top = 0;
    int Left = 0;
    int Width = 0;
    int Height = 0;
  };

  // Every value starts at its key's default (Ultima_Atualizacao_Saldo and the placement, whose
  // defaults need the clock and the screen, start at zero). Reads nothing.
  explicit TConfiguracao(std::string Arquivo_Ini);

  const std::string& Arquivo_Ini() const { return Arquivo_Ini_; }
  // The key file of the protected passwords.
  std::string Arquivo_Chave() const;

  // Start-up loading: reads every section; then, when Hora_Execucao is not set (or outside 0-23)
  // it becomes 8 and is written, and when Data_Ultima_Execucao is zero it becomes Agora's date at
  // Hora_Execucao o'clock and is written; Ultima_Atualizacao_Saldo defaults to Agora's date at
  // 00:00; when Ultimo_Arquivo names a file, that file is deleted and the key written empty (a
  // failed deletion keeps both for the next start). Returns warnings for the log: a file read in
  // another encoding than UTF-8 (the first write converts it whole); each value that does not read
  // as its key's type or is out of its range (the ports 1-65535, the hour 0-23), with section, key,
  // text and the value used (a port out of range is used as it stands; "gravado no arquivo" where
  // the value set is written); each key of a section read that the program does not know, with
  // the nearest known key when one is close; a protected password that could not be opened, which
  // then reads as empty; a write that failed, whose value then holds for this run only (an old
  // executable that could not be deleted is not a warning). An empty value is the default without
  // a warning, as a missing key. Throws ini::IniError when the file exists but cannot be read.
  std::vector<std::string> Carrega(const core::DateTime& Agora, const TJanela_Padrao& Janela);
  // Carrega's two halves: Le reads every section and writes nothing (the same warnings, but those
  // of Hora_Execucao and Data_Ultima_Execucao); Completa then sets and writes what is not set and
  // deletes the old executable (its warnings: those of the two schedule keys it set, with the value
  // given, and the writes that failed). Le throws ini::IniError as Carrega does.
  std::vector<std::string> Le(const core::DateTime& Agora, const TJanela_Padrao& Janela);
  std::vector<std::string> Completa(const core::DateTime& Agora);

  // Re-reads section Conexao (every connection and reconnection) or section Update but its
  // Ultimo_Arquivo (every self-update check). Warnings: a protected password that could not be
  // opened (the values' warnings are start-up's, once); never writes.
  std::vector<std::string> Carrega_Conexao();
  std::vector<std::string> Carrega_Conta_FTP();

  // "Gravar": sections Email, REST, Tarefas (the four switches only) and Backup, key by key.
  void Grava();
  // Close request: of Top, Left, Width, Height of WindowTcpSrv and the keys of "Gravar", only those
  // whose value differs from the one this object last read or wrote (passwords compared as plain
  // text), and the passwords that the file still holds in the plain form they were read in (they
  // become protected). So a key edited in the file while the program runs stays as edited. Writes
  // nothing when no key is due.
  void Grava_Alteracoes();
  // Top, Left, Width, Height of WindowTcpSrv.
  void Grava_Janela();
  // Daily-run dialog: Hora_Execucao and Data_Ultima_Execucao.
  void Grava_Agenda();
  // Daily run: Data_Ultima_Execucao.
  void Grava_Data_Ultima_Execucao();
  // Hourly online-store update: Ultima_Atualizacao_Saldo.
  void Grava_Ultima_Atualizacao_Saldo();
  // Self-update: Ultimo_Arquivo.
  void Grava_Ultimo_Arquivo();

  TConexao Conexao;
  TEmail Email;
  TREST REST;
  TTarefas Tarefas;
  TBackup Backup;
  TUpdate Update;
  TWindowTcpSrv WindowTcpSrv;

  // What the file held for a key (section, key) when this object last read or wrote it: the key's
  // text form (a password's plain text) and, for a password read in plain form, the text read.
  struct TLido {
    std::string Texto;
    std::optional<std::string> Senha_Plana;
  };
  using TLidos = std::map<std::pair<std::string, std::string>, TLido>;

 private:
  std::string Arquivo_Ini_;
  TLidos FLidos_;
  // Le's warnings of the schedule keys Completa sets, by field.
  std::map<const void*, std::string> FAvisos_Agenda_;
};

// The Emails text as recipients-box lines: cut at each ","; every part before a comma is trimmed
// of blanks, what follows the last comma is kept untrimmed; an empty text gives no line.
//   "a@x, b@y" -> {"a@x", " b@y"};  "a@x," -> {"a@x", ""}
std::vector<std::string> Emails_Para_Linhas(const std::string& Texto);
// Writes Senha in protected form into the password key named by Secao and Chave (compared without
// letter case: Conexao/Senha, Email/Senha_SMTP, REST/Senha_REST, Update/Senha_FTP), creating the key
// file when needed, under the INI's lock like every writer of the program; the INI, and a key or lock
// file made, keep or get the INI's owner and group (a run as root leaves them to the INI's user).
// False, writing nothing, when that is not a password key. Throws ini::IniError when the write
// fails. For the keys the program never writes itself (tool tessovarin-senha).
bool Grava_Senha_Protegida(const std::string& Arquivo_Ini, const std::string& Secao, const std::string& Chave,
                           const std::string& Senha);

// The recipients-box lines as the Emails text: lines not blank after trimming, each untrimmed,
// joined with ",".
std::string Linhas_Para_Emails(const std::vector<std::string>& Linhas);
