// tessovarin-senha <arquivo.ini> <Seção> <Chave>
// Reads a password from standard input (one line; not echoed on a terminal) and writes it in
// protected form into the given password key of the INI file, creating the key file beside it when
// needed. Meant for the keys the program never writes itself (Conexao/Senha, Update/Senha_FTP).
// It holds the INI's lock as the program's writers do, so a running program's stop keeps its key;
// run as root, it leaves the files to the INI's owner.

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "app/Configuracao.h"
#include "platform/ini/IniFile.h"

namespace {

// Turns terminal echo off while it lives, when standard input is a terminal.
class SemEco {
 public:
  SemEco() {
    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &Antes) == 0) {
      termios t = Antes;
      t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      Ativo = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &t) == 0;
    }
  }
  ~SemEco() {
    if (Ativo) {
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &Antes);
      std::cerr << "\n";
    }
  }
  SemEco(const SemEco&) = delete;
  SemEco& operator=(const SemEco&) = delete;

 private:
  termios Antes{};
  bool Ativo = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "Uso: tessovarin-senha <arquivo.ini> <Seção> <Chave>\n"
                 "Lê a senha da entrada padrão e a grava protegida na chave indicada.\n"
                 "Chaves de senha: Conexao Senha, Update Senha_FTP, Email Senha_SMTP, REST Senha_REST\n";
    return 2;
  }
  std::string Senha;
  {
    if (::isatty(STDIN_FILENO)) std::cerr << "Senha: " << std::flush;
    SemEco Eco;
    if (!std::getline(std::cin, Senha) && Senha.empty() && !std::cin.eof()) {
      std::cerr << "Erro lendo a senha da entrada padrão\n";
      return 1;
    }
  }
  while (!Senha.empty() && (Senha.back() == '\r' || Senha.back() == '\n')) Senha.pop_back();
  try {
    if (!Grava_Senha_Protegida(argv[1], argv[2], argv[3], Senha)) {
      std::cerr << "[" << argv[2] << "] " << argv[3] << " não é uma chave de senha\n";
      return 2;
    }
  } catch (const ini::IniError& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::cerr << "Senha gravada em [" << argv[2] << "] " << argv[3] << " de " << argv[1] << "\n";
  return 0;
}
