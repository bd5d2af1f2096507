#pragma once
// Unit globals of Main: the online stores the store row enables (refreshed at every connection)
// and whether the online-store client has been configured for the running pass. The jobs read them
// through TJob_Host. The daily-run schedule lives in TConfiguracao::Tarefas (Hora_Execucao,
// Data_Ultima_Execucao, Ultima_Atualizacao_Saldo) of the window's configuration.

extern bool Tem_eCommerce;
extern bool Tem_eCommerce_Magento;
extern bool Loja_Virtual_Configurada;
