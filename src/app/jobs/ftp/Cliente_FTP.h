#pragma once
// The main window's FTP client, shared by the backup copies and the self-update download: the
// client with its event handlers (status lines and "Download concluído." in the daily-actions log,
// the progress bar, window messages processed during a transfer), and the claim that gives one
// of the two users the client at a time. User-interface thread only.

#include <cstdint>
#include <string>

#include "app/jobs/Job_Host.h"
#include "platform/net/FtpClient.h"

class TCliente_FTP {
 public:
  // The roles must outlive the client.
  explicit TCliente_FTP(TPapeis_Job Papeis);
  TCliente_FTP(const TCliente_FTP&) = delete;
  TCliente_FTP& operator=(const TCliente_FTP&) = delete;

  net::FtpClient FtpClient;

  // True while a user holds the client (a backup run or an update download, from its connect to its
  // disconnect). The other user waits: an update check comes back at its next tick.
  bool Em_Uso() const { return FEm_Uso || FtpClient.busy(); }

  // Holds the client for one user; the client is disconnected when the claim ends.
  class TUso {
   public:
    // Throws net::FtpError("Cliente FTP em uso") when another user holds it.
    explicit TUso(TCliente_FTP& Cliente);
    ~TUso();
    TUso(const TUso&) = delete;
    TUso& operator=(const TUso&) = delete;

   private:
    TCliente_FTP& Cliente;
  };

  // Points the client at Servidor:Porta with the account and logs in; true when connected. Throws
  // net::FtpError when the server refuses or cannot be reached.
  bool Conecta(const std::string& Servidor, int Porta, const std::string& Usuario, const std::string& Senha);

  // The progress bar's range for a transfer of Tamanho bytes (minimum 1); positions reported by
  // the work event are scaled by the same factor, so a file beyond 2 GB still fits the bar.
  void Faixa_Transferencia(std::int64_t Tamanho);

 private:
  TJob_Relato& Relato;
  TJob_Ciclo& Ciclo;
  bool FEm_Uso = false;
  std::int64_t FEscala = 1;
};
