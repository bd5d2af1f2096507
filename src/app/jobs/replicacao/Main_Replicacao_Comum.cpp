// What the pass, its workers and the processors share.

#include "app/jobs/replicacao/Main_Replicacao_Comum.h"

#include <atomic>
#include <charconv>
#include <stdexcept>
#include <string_view>

#include "platform/core/Text.h"
#include "platform/db/Query.h"
#include "util/exSQL.h"

namespace {

// Each time-out starts from TTempos_Destino's defaults (15, 90 and 90 s), so a pass that never
// calls Define_Tempos_Destino uses those.
std::atomic<int> Tempo_Conexao{TTempos_Destino{}.Conexao};
std::atomic<int> Tempo_Leitura{TTempos_Destino{}.Leitura};
std::atomic<int> Tempo_Escrita{TTempos_Destino{}.Escrita};

}  // namespace

// Read at each Configuracao_Destino, so a change reaches only target sessions configured
// afterwards, not those already open.
TTempos_Destino Tempos_Destino() {
  return {Tempo_Conexao.load(), Tempo_Leitura.load(), Tempo_Escrita.load()};
}

void Define_Tempos_Destino(const TTempos_Destino& Tempos) {
  Tempo_Conexao = Tempos.Conexao;
  Tempo_Leitura = Tempos.Leitura;
  Tempo_Escrita = Tempos.Escrita;
}

bool TDestinos_Indisponiveis::Indisponivel(const std::string& Chave, const core::DateTime& Agora) {
  std::lock_guard Trava(fMutex);
  // emplace leaves an existing entry alone: true only at the outage's first failure, and a
  // repeated call keeps the original start time, so the outage is mailed once.
  return fDesde.emplace(Chave, Agora).second;
}

std::optional<core::DateTime> TDestinos_Indisponiveis::Disponivel(const std::string& Chave) {
  std::lock_guard Trava(fMutex);
  const auto Achado = fDesde.find(Chave);
  if (Achado == fDesde.end()) return std::nullopt;
  const core::DateTime Desde = Achado->second;
  // Erasing the entry lets the next Indisponivel for that key report a new outage.
  fDesde.erase(Achado);
  return Desde;
}

std::optional<std::int64_t> Numero_Inteiro(const std::string& Texto) {
  const std::string_view Numero = core::trim(Texto, core::Blanks::Whitespace);
  if (Numero.empty()) return std::nullopt;
  const char* p = Numero.data();
  const char* e = Numero.data() + Numero.size();
  // from_chars refuses a leading '+', so one is skipped by hand; a leading '-' is left for
  // from_chars to read.
  if (*p == '+') ++p;
  std::int64_t Valor = 0;
  auto [Parou, Erro] = std::from_chars(p, e, Valor);
  // Examples: " 42 " gives 42, "4x" stops at 'x', and a value beyond int64 reports
  // result_out_of_range; the last two give nullopt.
  if (Erro != std::errc() || Parou != e || p == e) return std::nullopt;
  return Valor;
}

db::ConnectionSettings Configuracao_Destino(const db::DataSet& Banco) {
  db::ConnectionSettings Config;
  Config.compress = true;
  const TTempos_Destino Tempos = Tempos_Destino();
  // Taken once here, so a session keeps the time-outs in force when it was configured.
  Config.connectTimeout = Tempos.Conexao;
  Config.readTimeout = Tempos.Leitura;
  Config.writeTimeout = Tempos.Escrita;
  Config.interruptible = true;
  Config.server = Banco.fieldByName("IP_Servidor").asString();
  Config.port = GetFieldInt(Banco.fieldByName("Porta_Servidor"));
  Config.database = Banco.fieldByName("Nome_Banco").asString();
  Config.user = Banco.fieldByName("Usuario_Banco").asString();
  Config.password = Banco.fieldByName("Senha_Banco").asString();
  // An item's writes go to the target in one request (see Main_Replicacao_Destino.h).
  Config.multiStatements = true;
  return Config;
}

bool Le_Banco(db::Query& Bancos, std::int32_t Id_Banco) {
  // Abre_Query closes and reopens the same query, so Bancos holds only the row of the last
  // Id_Banco read.
  Abre_Query(Bancos,
             "SELECT * FROM sis_Bancos_Dados WHERE Id_Banco = :Id_Banco"
             " AND COALESCE(Bloqueado, 0) = 0 AND Ativo = 1",
             {{"Id_Banco", db::Variant(static_cast<std::int64_t>(Id_Banco))}});
  return !Bancos.isEmpty();
}

std::int64_t Exige_Inteiro(const std::string& Texto, const char* Campo) {
  if (auto Valor = Numero_Inteiro(Texto)) return *Valor;
  throw std::runtime_error(std::string(Campo) + " \"" + Texto + "\" não é um número inteiro.");
}

std::unique_ptr<db::Query> Nova_Query_Replicacao(db::Connection& Conexao) {
  auto Query = std::make_unique<db::Query>(Conexao);
  Query->setRequiredFields(false);
  Query->setFieldsReadOnly(false);
  return Query;
}

void Abre_Query(db::Query& Query, const std::string& Sql,
                const std::vector<std::pair<std::string, db::Variant>>& Parametros) {
  // Closing first lets one query object be reused for another statement; parameters are bound
  // after setSQL so they belong to the new statement.
  Query.close();
  Query.setSQL(Sql);
  for (const auto& [Nome, Valor] : Parametros) Query.paramByName(Nome).setValue(Valor);
  OpenDataSet(Query);
}
