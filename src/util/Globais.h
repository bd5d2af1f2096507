#pragma once
// Program-wide variables: the settings the main window hands to modules that have no reference to
// it (the local connection, the label printers, the running label request), the version text and
// the exit flag.

#include <atomic>
#include <mutex>
#include <string>

// Version text "1.0.0." + build number; written once at start-up on the user-interface thread.
extern std::string Versao_Sistema;

// The exit was confirmed and the program is closing; goes from false to true once. Any thread.
extern std::atomic<bool> Saida_Confirmada;

// The settings lock: guards the five connection settings, the three printer names and
// Relatorio_Etiquetas below. Hold it for every read or write of them; the connection settings are
// written and copied as one set (Grava_Conexao_BD / Copia_Conexao_BD).
extern std::mutex Trava_Configuracoes;

extern std::string Servidor_BD;
extern int Porta_BD;  // 3306 until the local connection first assigns the configured port
extern std::string Banco_BD;
extern std::string Usuario_BD;
extern std::string Senha_BD;  // held in memory only

extern std::string Impressora_Etiquetas_UniMov;
extern std::string Impressora_Etiquetas_Caixas;
extern std::string Impressora_Etiquetas_PCP;
extern std::string Relatorio_Etiquetas;

// The five connection settings as one set.
struct TConexao_BD {
  std::string Servidor;
  int Porta = 3306;
  std::string Banco;
  std::string Usuario;
  std::string Senha;
};

// Writes / copies the five settings as one set under Trava_Configuracoes (do not hold the lock
// when calling). Any thread.
void Grava_Conexao_BD(const TConexao_BD& conexao);
TConexao_BD Copia_Conexao_BD();
