#pragma once
// The job of ttMeuIp: the address report (an HTTP GET of the vendor's address-registration page
// for the store, so the vendor sees the store's public address) and the self-update (a build
// newer than the running one, announced in the parameters row, is downloaded by FTP from the host
// of the local database, checked against the maker's signature, the running executable moved
// aside under a numbered name, the package unpacked in its place, the users told by e-mail and the
// program ended so that it starts anew). It reaches the window only through its roles
// (Job_Host.h), the window's scheduler and the callbacks of its settings, so it runs (and is
// tested) with no window. User-interface thread only, except the address report's request, which
// runs on a worker thread of its own.
//
// The update package is "Tessovarin.zip" in the folder "bin" of the FTP server, with its detached
// signature "Tessovarin.zip.sig" beside it: the raw signature of the package's bytes with the
// maker's Ed25519 key (or RSA-PSS with SHA-256), checked against the public key (PEM) named in the
// settings. Without a public key no update is ever installed.

#include <functional>
#include <future>
#include <string>

#include "app/Configuracao.h"
#include "app/jobs/Agenda_Tarefas.h"
#include "app/jobs/Job_Host.h"

class TCliente_FTP;
namespace loop {
class Timer;
}

struct TAtualizacao_Ajustes {
  // Full path of the running executable.
  std::string Arquivo_Executavel;
  // The running build number.
  int Versao_Tessovarin = 0;
  // The store's short name (empty: no address report).
  std::function<std::string()> Nome_Cliente;
  // Section Update of the configuration file, read anew at every check (FTP account, site, key).
  std::function<TConfiguracao::TUpdate()> Update;
  // Writes Ultimo_Arquivo of section Update.
  std::function<void(const std::string&)> Grava_Ultimo_Arquivo;
  // An update starts (true: "Logs" tab shown, controls locked, balloon with the title and text)
  // or ends without being installed (false: balloon cleared, controls unlocked).
  std::function<void(bool Atualizando, const std::string& Titulo, const std::string& Texto)> Sinaliza;
  // The update was installed: the application ends with no exit dialog and starts the new
  // executable when the window is destroyed (under a service manager it ends with the status the
  // unit restarts instead).
  std::function<void()> Encerra;
  int Porta_FTP = 21;
  // The address report's time-outs.
  long Tempo_Conexao_ms = 10000;
  long Tempo_Total_ms = 30000;
};

class TAtualizacao {
 public:
  // The roles, Agenda (the window's scheduler) and Ftp must outlive the job.
  TAtualizacao(TPapeis_Job Papeis, const TAgenda_Tarefas& Agenda, TCliente_FTP& Ftp,
               TAtualizacao_Ajustes Ajustes);
  // Waits for an address report still on its way (bounded by its time-outs).
  ~TAtualizacao();
  TAtualizacao(const TAtualizacao&) = delete;
  TAtualizacao& operator=(const TAtualizacao&) = delete;

  // The handler of ttMeuIp: disables Sender and sets its interval to 10 minutes; sends the address
  // report and checks for an update, swallowing every error; enables Sender again unless an update
  // was installed. The check waits for the next tick while the daily run (which may be copying
  // backups) runs or another user holds the FTP client.
  void ttMeuIpTimer(loop::Timer& Sender);

  // Starts the address report for Nome on a worker thread (nothing when the site is not set or a
  // report is still on its way); its outcome is not looked at.
  void Registra_IP(const std::string& Nome);
  // Waits until a started address report has ended.
  void Aguarda_Registro_IP();
  // The address-registration page for a store: site + "/seta_ip.php?cliente=" + the name
  // (percent-encoded).
  static std::string Endereco_Registro(const std::string& Site, const std::string& Nome);

  // True when an update was installed. Throws what the parameters row read or the FTP session
  // raise (the timer handler swallows it); the controls are unlocked again in every case but
  // success.
  bool Verifica_Atualizacao();
  // Steps of Verifica_Atualizacao.
  bool Baixa_Atualizacao();
  // The package's signature against the public key; on failure the package and signature are
  // deleted and the failure is reported with DisplayErro.
  bool Verifica_Pacote();
  bool Renomeia_Executavel();
  bool Descompacta_Atualizacao();

  bool Reiniciar_Sistema = false;
  int Versao_Integracao_Tessovarin = 0;
  std::string Arquivo_Tessovarin;
  std::string Ultimo_Tessovarin;

  // Where the package and its signature are downloaded: the executable's path with ".zip" and
  // ".zip.sig".
  std::string Arquivo_Pacote() const;
  std::string Arquivo_Assinatura() const;

 private:
  TJob_Relato& Relato;
  TJob_Base_Local& Base_Local;
  const TAgenda_Tarefas& Agenda;
  TCliente_FTP& Ftp;
  TAtualizacao_Ajustes Ajustes;
  TConfiguracao::TUpdate Update;
  std::future<void> Registro;
  // The published build last refused for want of a public key (reported once).
  int Versao_Recusada_Sem_Chave = 0;
};
