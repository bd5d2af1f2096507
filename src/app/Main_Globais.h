#pragma once
// Unit globals of Main: the online stores the store row enables (refreshed at every connection).
// The jobs read them through the window's settings snapshot (TJob_Dados_Loja). The daily-run
// schedule lives in TConfiguracao::Tarefas (Hora_Execucao, Data_Ultima_Execucao,
// Ultima_Atualizacao_Saldo) of the window's configuration.

extern bool Tem_eCommerce;
extern bool Tem_eCommerce_Magento;
