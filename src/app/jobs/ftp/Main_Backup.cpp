// The backup copies by FTP: settings check, one download per name and weekday, the run's record.

#include "app/jobs/ftp/Main_Backup.h"

#include <filesystem>
#include <optional>
#include <sstream>

#include "app/jobs/ftp/Cliente_FTP.h"
#include "platform/core/Text.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/loop/Clock.h"
#include "util/Formatos.h"
#include "util/UtilQv.h"
#include "util/UtilQv_Datas.h"
#include "util/UtilQv_Texto.h"
#include "util/exSQL.h"

namespace {

// Trims whitespace at both ends; used for the required-setting test and for each backup name.
std::string Apara(const std::string& Texto) {
  return std::string(core::trim(Texto, core::Blanks::Whitespace));
}

// A NULL field reads as an empty string, so it fails the required-setting check like a blank one.
std::string Texto_Campo(const db::DataSet& Query, const char* Campo) {
  const db::Field& f = Query.fieldByName(Campo);
  return f.isNull() ? std::string() : f.asString();
}

std::string Hora(const core::DateTime& Momento) { return FormatDateTime("hh:nn:ss", Momento); }

}  // namespace

TBackup::TBackup(TPapeis_Job Papeis, TCliente_FTP& Ftp, TBackup_Ajustes Ajustes)
    : Relato(Papeis.Relato),
      Ciclo(Papeis.Ciclo),
      Base_Local(Papeis.Base_Local),
      Ftp(Ftp),
      Ajustes(std::move(Ajustes)) {}

void TBackup::Realiza_Backup(const db::DataSet* Parametros_Execucao) {
  Relato.DisplayTarefa(std::string(43, '='));
  Relato.DisplayTarefa("Realizando o backup dos dados do sistema...");

  // Opened only when the caller passes no dataset; the optional keeps it alive to the end of the
  // function, since Parametros may refer to it.
  std::optional<db::Query> Proprios;
  if (!Parametros_Execucao) {
    Proprios.emplace(Base_Local.Db_Local());
    Proprios->setSQL("SELECT * FROM sis_Parametros");
    Proprios->open();
  }
  const db::DataSet& Parametros = Parametros_Execucao ? *Parametros_Execucao : *Proprios;
  TParametros_Backup p;
  p.Usuario = Texto_Campo(Parametros, "Usuario_Backup");
  p.Senha = Texto_Campo(Parametros, "Senha_Backup");
  p.Pasta_Servidor = Texto_Campo(Parametros, "Pasta_Backup");
  p.Arquivos = Texto_Campo(Parametros, "Arquivos_Backup");
  if (Ajustes.Mostra_Parametros) Ajustes.Mostra_Parametros(p);
  // Read at every run, after the row is shown, so the backup tab's current values apply.
  Local = Ajustes.Backup ? Ajustes.Backup() : TConfiguracao::TBackup{};

  const std::pair<const std::string*, const char*> Exigidos[] = {
      {&p.Usuario, "Usuário do backup não definido!"},
      {&p.Senha, "Senha do usuário do backup não definida!"},
      {&p.Pasta_Servidor, "Pasta que contém os arquivos no servidor de dados para backup não definida!"},
      {&Local.Path, "Pasta local para gravar o backup não definida!"},
      {&p.Arquivos, "Arquivos para realizar o backup não definidos!"},
  };
  // The first blank setting, in this order, logs its line and ends the step: nothing is
  // downloaded, stamped or recorded.
  for (const auto& [Valor, Linha] : Exigidos) {
    if (Apara(*Valor).empty()) {
      Relato.DisplayTarefa(Linha, core::LogPriority::err);
      return;
    }
  }

  Inicio = Ciclo.Clock().now();
  Fim = Inicio;
  Houve_Erro = false;
  Copiados = 0;
  // Per-file errors are caught in Copia_Arquivo_Backup. This catch gets the claim refusal and the
  // connection and folder-change errors, which flag the run but still let it be recorded.
  try {
    TCliente_FTP::TUso Uso(Ftp);  // disconnects when the run leaves this block
    // A false return with no throw downloads nothing and ends with Copiados 0 and no error flag.
    if (Ftp.Conecta(Base_Local.Db_Local().settings().server, Ajustes.Porta_FTP, p.Usuario, p.Senha)) {
      if (!Apara(p.Pasta_Servidor).empty()) Ftp.FtpClient.changeDir(Apara(p.Pasta_Servidor));
      std::istringstream Linhas(p.Arquivos);
      // One backup name per line, with blank lines skipped; each name is tried for six weekdays,
      // so two names make twelve downloads.
      for (std::string Linha; std::getline(Linhas, Linha);) {
        const std::string Nome = Apara(Linha);
        if (Nome.empty()) continue;
        // 2 = Monday ... 7 = Saturday; the server keeps no Sunday file.
        for (int Dia = 2; Dia <= 7; ++Dia) Copia_Arquivo_Backup(Nome, WeekdayAbbrev(Dia, false, 'L'));
      }
    }
  } catch (const std::exception& e) {
    Relato.DisplayTarefa(std::string(" * Erro: ") + e.what(), core::LogPriority::err);
    Houve_Erro = true;
  }

  Fim = Ciclo.Clock().now();
  // Stamped after every run that passed the settings check, with or without errors.
  RunScript("UPDATE sis_Parametros SET Data_Ultimo_Backup = " + DateTimeToSql(Fim), Base_Local.Db_Local());
  db::Query Log_Backup_Query(Base_Local.Db_Local());
  Log_Backup_Query.setSQL("SELECT * FROM sis_Log_Backup &Condicao &Ordem &Limite");
  Log_Backup_Query.macroByName("Condicao").setValue("");
  Log_Backup_Query.macroByName("Ordem").setValue("");
  // Limit 0 opens an empty result that carries the table's fields, only so that a row can be
  // appended.
  Log_Backup_Query.macroByName("Limite").setValue("Limit 0");
  Log_Backup_Query.open();
  Log_Backup_Query.append();
  Log_Backup_Query.fieldByName("Usuario").setAsString("Tessovarin");
  Log_Backup_Query.fieldByName("Data").setValue(db::Variant(Fim));
  // 1 marks a run with any error, 0 a clean one.
  Log_Backup_Query.fieldByName("Situacao")
      .setValue(db::Variant(static_cast<std::int32_t>(Houve_Erro ? 1 : 0)));
  Log_Backup_Query.post();
  Log_Backup_Query.close();

  // The elapsed time as a time of day: a run beyond 24 hours shows it modulo one day.
  const core::DateTime Decorrido =
      core::DateTime().addMSecs(Fim.msecsSinceEpoch() - Inicio.msecsSinceEpoch());
  Relato.DisplayTarefa("Backup iniciado em: " + Hora(Inicio) + " - finalizado em " + Hora(Fim) +
                       " -> tempo decorrido: " + Hora(Decorrido));
  // Counts only the gets that returned; skipped or failed files are not counted.
  Relato.DisplayTarefa("Total de arquivos copiados: " + std::to_string(Copiados));
  if (Houve_Erro)
    Relato.DisplayTarefa("Backup concluído com  erro!", core::LogPriority::err);
  else
    Relato.DisplayTarefa("Backup concluído com  sucesso!");
  Relato.DisplayTarefa(std::string(43, '='));
}

void TBackup::Copia_Arquivo_Backup(const std::string& Nome, const std::string& Dia) {
  // The bar is cleared before the size is asked, so a failure leaves no range from the previous
  // file.
  Relato.Progresso_Faixa(0, 0);
  Relato.Progresso_Posicao(0);
  // Dia comes from the caller; the local name gets the same weekday and extension, with the
  // server's file date inserted when that option is set.
  const std::string Remoto = Nome + "_" + Dia + ".zip";
  try {
    // A name is a file name: a path in it would write outside the local folder.
    if (Nome.find_first_of("/\\") != std::string::npos || Nome.find('\0') != std::string::npos)
      throw std::runtime_error("Nome de arquivo de backup inválido: " + Nome);
    // The range is set before the get so that onWork positions scale to it; a size error on a
    // missing file goes to the catch.
    Ftp.Faixa_Transferencia(Ftp.FtpClient.size(Remoto));
    Relato.Progresso_Posicao(0);
    std::string Arquivo_Local = Nome + "_" + Dia;
    if (Local.Usar_Data_Nome_Arquivo)
      Arquivo_Local += "_" + FormatDateTime("yyyy_mm_dd", Ftp.FtpClient.modificationTime(Remoto));
    // The name check above keeps this path inside the local folder.
    Arquivo_Local = (std::filesystem::path(Local.Path) / (Arquivo_Local + ".zip")).string();
    Relato.DisplayTarefa("Copiando ftp:\\\\" + Ftp.FtpClient.settings().host + "\\" + Remoto + " para " +
                         Arquivo_Local + " ...");
    // Counted only after the get returns; an exception skips the count and flags the run.
    Ftp.FtpClient.get(Remoto, Arquivo_Local);
    ++Copiados;
  } catch (const std::exception& e) {
    // One file; the run's summary line reports the run at err.
    Relato.DisplayTarefa(std::string(" * Erro: ") + e.what(), core::LogPriority::warning);
    Houve_Erro = true;
  }
  // Reset after success or failure, so the next file starts with an empty bar.
  Relato.Progresso_Faixa(0, 0);
  Relato.Progresso_Posicao(0);
}
