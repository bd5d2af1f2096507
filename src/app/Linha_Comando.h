#pragma once
// The program's own command-line options, answered before the application object exists (so they
// need no display and start nothing): "--help" (or "-h") prints the usage, "--version" prints
// "Tessovarin V. " + the version text (1.0.0.<build>); both exit 0. Every other argument is left
// to Qt's own options (such as "-platform offscreen"), as before.

#include <optional>
#include <ostream>

// The exit status when an option was answered (its text written to Saida); nothing when the
// program is to start.
std::optional<int> Trata_Linha_Comando(int argc, char** argv, std::ostream& Saida);
