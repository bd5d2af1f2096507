#include "app/Linha_Comando.h"

#include <string_view>

#include "util/exAPI.h"

std::optional<int> Trata_Linha_Comando(int argc, char** argv, std::ostream& Saida) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view opcao = argv[i];
    if (opcao == "--version") {
      Saida << "Tessovarin V. " << SystemVersionText() << "\n";
      return 0;
    }
    if (opcao == "--help" || opcao == "-h") {
      Saida << "Uso: tessovarin [--help | --version]\n"
               "Servidor de Tarefas Automáticas do Bremfold: roda até ser encerrado (SIGTERM ou SIGINT o\n"
               "encerram em ordem). As configurações ficam no arquivo .ini ao lado do executável, com o\n"
               "nome dele; sem tela, o log geral vai para a saída de erros.\n"
               "\n"
               "  -h, --help   mostra esta ajuda e sai\n"
               "  --version    mostra a versão (1.0.0.<build>) e sai\n"
               "\n"
               "As opções do Qt também valem, como -platform offscreen.\n";
      return 0;
    }
  }
  return std::nullopt;
}
