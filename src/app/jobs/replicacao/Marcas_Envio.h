#pragma once
// The costs in flight: queue rows ("CU" items of sis_Fila_Replicacao) whose cost may have reached a
// target store without their item being closed. A cost always appends a row at the store, so a
// marked cost is checked on the store before it is written again. The marks live in the server's
// own file beside its INI, never in the ERP's tables.
//
// The file, kArquivo_Marcas_Envio in the folder given, mode 0600, is text, one record a line, each
// line ending in "\n":
//   "Custos em envio 1"                      the first line (format and version)
//   "M <base> <id> <id> ... #<soma>"         those queue rows of that local database are marked
//   "L <base> <id> #<soma>"                  that row is no longer marked
//   "T <base> <id> #<soma>"                  every row of that database up to that id is marked
//   "I #<soma>"                              the file was unreadable once: a database without a
//                                            "T" line counts every row as marked
// <base> is "<server>:<port>/<database>" with every byte outside [A-Za-z0-9._~-] written as %XX;
// <soma> is the 32-bit FNV-1a of the line up to the blank before "#", in eight hex digits. A last
// line cut short (no "\n") was never acknowledged and is ignored. Records are appended; the file
// is rewritten whole (a new file renamed over it) when it grows past 64 KiB and twice what its last
// rewrite held, and cut back to its lasting records once no row is marked.
//
// A file that exists but cannot be read or parsed (or is larger than kMaximo_Bytes_Marcas) counts
// every row of every database as marked, and is left as it is, until the caller gives a database
// its limit (Limita): the file is then rewritten with an "I" line and the limits known.
//
// Thread-safe: the per-store workers mark and clear at the same time (one writer, a mutex). Every
// byte goes through a core::JournalFiles.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/core/JournalFiles.h"

// The file's name in the folder.
inline constexpr const char* kArquivo_Marcas_Envio = "Custos_Em_Envio.txt";
// A larger file is taken as unreadable (far above any number of costs in flight).
inline constexpr std::size_t kMaximo_Bytes_Marcas = 4 << 20;

// The local database whose queue rows are marked.
struct TBase_Marcas {
  std::string Servidor;
  int Porta = 0;
  std::string Banco;
};

class TMarcas_Envio {
 public:
  // The file in Pasta (the INI's folder), reached through Arquivos (which must outlive this).
  // Nothing is read or written until the first call.
  explicit TMarcas_Envio(const std::string& Pasta,
                         core::JournalFiles& Arquivos = core::JournalFiles::system());
  TMarcas_Envio(const TMarcas_Envio&) = delete;
  TMarcas_Envio& operator=(const TMarcas_Envio&) = delete;

  // The file's path.
  const std::string& Arquivo() const { return fArquivo; }

  // Marks the rows Ids of Base with one write: the record is on disk (the file flushed, its folder
  // too when the file was created or renamed) before this returns. Throws std::runtime_error with
  // the reason (the path is Arquivo()) when it cannot be made durable; nothing is marked then.
  void Marca(const TBase_Marcas& Base, const std::vector<std::int64_t>& Ids);

  // The row's item was closed: its mark goes. Not flushed (a clear lost by a crash leaves the mark:
  // the row is only checked again). Throws std::runtime_error with the reason when the record
  // cannot be written; the mark then stays.
  void Limpa(const TBase_Marcas& Base, std::int64_t Id);

  // The row is marked: by a mark of its own, by its database's limit, or because the file cannot
  // be read (see above).
  bool Marcado(const TBase_Marcas& Base, std::int64_t Id);

  // The file could not be read and Base has no limit yet: the caller should give it one (Limita).
  // False after a failed Limita for Base (no second try by this object).
  bool Sem_Limite(const TBase_Marcas& Base);
  // Every row of Base up to Ultimo_Id (the highest id its queue held when the file was found
  // unreadable) counts as marked from now on, and the file is rewritten with what is known.
  // Throws std::runtime_error with the reason when the rewrite fails; everything then stays marked.
  void Limita(const TBase_Marcas& Base, std::int64_t Ultimo_Id);

  // Once: the warning that the file could not be read, with its path and the reason ("" when
  // there is nothing, or nothing new, to tell).
  std::string Aviso();

 private:
  // What the file on disk is to this object.
  enum class TArquivo {
    Nao_Lido,
    // It holds exactly fTamanho bytes of known records: the next record is appended.
    Em_Dia,
    // Missing, not writable, or an earlier write may have left part of a record: the next write
    // rewrites it whole.
    A_Reescrever,
    // It could not be read: nothing is written to it until Limita rewrites it.
    Ilegivel,
  };

  // With fMutex held.
  void Carrega();
  void Le_Arquivo();
  void Acrescenta(const std::string& Registros, bool Duravel);
  void Reescreve();
  std::string Registros_Duradouros() const;

  std::mutex fMutex;
  core::JournalFiles& fArquivos;
  const std::string fPasta;
  const std::string fArquivo;
  TArquivo fEstado = TArquivo::Nao_Lido;
  // Why the file could not be read, and whether that was told (Aviso).
  std::string fMotivo;
  bool fAvisado = false;

  // What the records say. Every row counts as marked (except under a limit): the file was found
  // unreadable once ("I").
  bool fTudo_Marcado = false;
  std::map<std::string, std::set<std::int64_t>> fMarcas;
  std::map<std::string, std::int64_t> fLimites;
  std::set<std::string> fLimites_Falhos;
  std::size_t fQuantas = 0;

  // The file's size, the size of its lasting records (the header, "I" and "T" lines), and what the
  // last rewrite wrote: it is rewritten again once it doubles.
  std::size_t fTamanho = 0;
  std::size_t fTamanho_Base = 0;
  std::size_t fTamanho_Reescrito = 0;
};
