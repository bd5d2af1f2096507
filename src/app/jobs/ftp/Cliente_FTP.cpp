/*
 * Wires the shared FTP client's events to the job's report and event loop, and scales transfer
 * sizes to the int-range progress bar. It guards the client with a claim that disconnects it when
 * the claim ends. Faixa_Transferencia must run before each transfer so that onWork divides by that
 * transfer's factor.
 */
#include "app/jobs/ftp/Cliente_FTP.h"

#include <limits>

TCliente_FTP::TCliente_FTP(TPapeis_Job Papeis) : Relato(Papeis.Relato), Ciclo(Papeis.Ciclo) {
  FtpClient.onStatus = [this](const std::string& Texto) { this->Relato.DisplayTarefa(Texto); };
  FtpClient.onWorkBegin = [this] { this->Relato.Progresso_Posicao(1); };
  FtpClient.onWork = [this](std::int64_t Bytes) {
    this->Relato.Progresso_Posicao(static_cast<int>(Bytes / FEscala));
    this->Ciclo.Processa_Mensagens();
  };
  FtpClient.onAfterGet = [this] { this->Relato.DisplayTarefa("Download concluído."); };
}

bool TCliente_FTP::Conecta(const std::string& Servidor, int Porta, const std::string& Usuario,
                           const std::string& Senha) {
  net::FtpSettings Conta;
  Conta.host = Servidor;
  Conta.port = Porta;
  Conta.user = Usuario;
  Conta.password = Senha;
  FtpClient.setSettings(Conta);
  FtpClient.connect();
  return FtpClient.connected();
}

void TCliente_FTP::Faixa_Transferencia(std::int64_t Tamanho) {
  constexpr std::int64_t Maximo = std::numeric_limits<int>::max();
  // Example: 5,000,000,000 bytes gives FEscala 3 and a range of 1,666,666,666, while a negative
  // size gives a range of 0.
  FEscala = Tamanho > Maximo ? Tamanho / Maximo + 1 : 1;
  Relato.Progresso_Faixa(1, static_cast<int>(Tamanho < 0 ? 0 : Tamanho / FEscala));
}

TCliente_FTP::TUso::TUso(TCliente_FTP& Cliente) : Cliente(Cliente) {
  if (Cliente.FEm_Uso || Cliente.FtpClient.busy()) throw net::FtpError("Cliente FTP em uso");
  Cliente.FEm_Uso = true;
}

TCliente_FTP::TUso::~TUso() {
  Cliente.FtpClient.disconnect();
  Cliente.FEm_Uso = false;
}
