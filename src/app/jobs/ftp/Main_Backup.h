#pragma once
// The backup step of the daily run: downloads by FTP, from the host of the local database, the
// zip file of every configured backup name for Monday to Saturday into the local backup folder,
// records the run in sis_Log_Backup and stamps Data_Ultimo_Backup in the parameters row. It
// reaches the window only through its roles (Job_Host.h) and its settings callbacks, so it runs
// (and is tested) with no window. User-interface thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "app/Configuracao.h"
#include "app/jobs/Job_Host.h"
#include "platform/core/DateTime.h"

class TCliente_FTP;
namespace db {
class DataSet;
}

// The backup settings of the parameters row, as the backup tab shows them.
struct TParametros_Backup {
  std::string Usuario;
  std::string Senha;
  std::string Pasta_Servidor;
  // Backup names, one per line, without weekday and extension.
  std::string Arquivos;
};

struct TBackup_Ajustes {
  // The live local folder and date option (the backup tab's controls); read at every run.
  std::function<TConfiguracao::TBackup()> Backup;
  // Shows the parameters row's settings in the backup tab's boxes (optional).
  std::function<void(const TParametros_Backup&)> Mostra_Parametros;
  // The FTP port of the database host.
  int Porta_FTP = 21;
};

class TBackup {
 public:
  // The roles and Ftp must outlive the step.
  TBackup(TPapeis_Job Papeis, TCliente_FTP& Ftp, TBackup_Ajustes Ajustes);
  TBackup(const TBackup&) = delete;
  TBackup& operator=(const TBackup&) = delete;

  // The step, with the current parameters row of Parametros (the daily run's, open); null: the step
  // reads the row itself on Db_Local. A missing setting only logs its line. Otherwise every file is
  // tried (a failed one logs " * Erro: " and the run goes on) and the run is recorded. Throws only when
  // recording the run fails (database errors), which leaves the daily run to be repeated.
  void Realiza_Backup(const db::DataSet* Parametros = nullptr);

  // One download of the running step: Nome + "_" + Dia + ".zip" of the server folder into the
  // local folder; counts it, or logs the error and flags the run.
  void Copia_Arquivo_Backup(const std::string& Nome, const std::string& Dia);

  // The run's state, for the log lines and the record.
  core::DateTime Inicio;
  core::DateTime Fim;
  int Copiados = 0;
  bool Houve_Erro = false;

 private:
  TJob_Relato& Relato;
  TJob_Ciclo& Ciclo;
  TJob_Base_Local& Base_Local;
  TCliente_FTP& Ftp;
  TBackup_Ajustes Ajustes;
  // The local settings of the running step.
  TConfiguracao::TBackup Local;
};
