#pragma once
// The exclusion of the three jobs that pump events while they run: the replication pass, the daily
// actions and the hourly online-store update each start only while neither of the other two runs.
// The main window owns one scheduler and hands it to the jobs. User-interface thread only: plain
// state, no lock.

enum class TTarefa { Sincronizando_Lojas, Executando_Acoes_Diarias, Atualizando_Saldo_Loja_Virtual };

class TAgenda_Tarefas {
 public:
  bool Sincronizando_Lojas() const { return Em_Execucao(TTarefa::Sincronizando_Lojas); }
  bool Executando_Acoes_Diarias() const { return Em_Execucao(TTarefa::Executando_Acoes_Diarias); }
  bool Atualizando_Saldo_Loja_Virtual() const { return Em_Execucao(TTarefa::Atualizando_Saldo_Loja_Virtual); }
  bool Em_Execucao(TTarefa Tarefa) const { return fEm_Execucao[Indice(Tarefa)]; }

  // True while neither of the other two jobs runs.
  bool Pode_Iniciar(TTarefa Tarefa) const {
    for (int i = 0; i < kTarefas; ++i)
      if (i != Indice(Tarefa) && fEm_Execucao[i]) return false;
    return true;
  }
  void Marca_Inicio(TTarefa Tarefa) { fEm_Execucao[Indice(Tarefa)] = true; }
  void Marca_Fim(TTarefa Tarefa) { fEm_Execucao[Indice(Tarefa)] = false; }

  // One tick of a job: Inicia marks the job running when it may start; the end is marked by
  // Termina or, however the scope is left, by the destructor (also when it never started).
  class TVez {
   public:
    TVez(TAgenda_Tarefas& Agenda, TTarefa Tarefa) : fAgenda(Agenda), fTarefa(Tarefa) {}
    ~TVez() { Termina(); }
    TVez(const TVez&) = delete;
    TVez& operator=(const TVez&) = delete;

    // True (the job marked running) when it may start now.
    bool Inicia() {
      if (!fAgenda.Pode_Iniciar(fTarefa)) return false;
      fAgenda.Marca_Inicio(fTarefa);
      return true;
    }
    void Termina() { fAgenda.Marca_Fim(fTarefa); }

   private:
    TAgenda_Tarefas& fAgenda;
    TTarefa fTarefa;
  };

 private:
  static constexpr int kTarefas = 3;
  static int Indice(TTarefa Tarefa) { return static_cast<int>(Tarefa); }
  bool fEm_Execucao[kTarefas] = {};
};
