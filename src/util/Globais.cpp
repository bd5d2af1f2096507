/*
 * Defines the program-wide settings and their lock. The two connection functions hold
 * Trava_Configuracoes for the whole copy, so a reader never gets server, port, database, user and
 * password from two different writes.
 */
#include "util/Globais.h"

std::string Versao_Sistema;
std::atomic<bool> Saida_Confirmada{false};
std::mutex Trava_Configuracoes;

std::string Servidor_BD;
int Porta_BD = 3306;
std::string Banco_BD;
std::string Usuario_BD;
std::string Senha_BD;

std::string Impressora_Etiquetas_UniMov;
std::string Impressora_Etiquetas_Caixas;
std::string Impressora_Etiquetas_PCP;
std::string Relatorio_Etiquetas;

void Grava_Conexao_BD(const TConexao_BD& conexao) {
  std::lock_guard trava(Trava_Configuracoes);
  Servidor_BD = conexao.Servidor;
  Porta_BD = conexao.Porta;
  Banco_BD = conexao.Banco;
  Usuario_BD = conexao.Usuario;
  Senha_BD = conexao.Senha;
}

TConexao_BD Copia_Conexao_BD() {
  std::lock_guard trava(Trava_Configuracoes);
  return TConexao_BD{Servidor_BD, Porta_BD, Banco_BD, Usuario_BD, Senha_BD};
}
