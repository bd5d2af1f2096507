// One replication pass over a local database of the private server, as the program runs it, for
// the tests that kill the program in the middle of a pass:
//   passagem_replicacao <local database> <folder of the costs in flight>
// Exit status 0 when the pass logged no error, 1 when it did, 2 for wrong arguments.

#include <string>

#include "app/jobs/replicacao/Main_Replicacao.h"
#include "app/jobs/replicacao/Marcas_Envio.h"
#include "support/DbTestFixture.h"
#include "support/TestJobHost.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  db::Connection local(testsupport::dbSettings(argv[1]));
  local.connect();
  testsupport::TestJobHost host(local);
  host.clock.set(core::DateTime::fromDateTime(2024, 3, 5, 10, 0, 0));
  TMarcas_Envio marcas{std::string(argv[2])};
  TReplicacao replicacao(host.Papeis());
  replicacao.Compartilha_Marcas_Envio(&marcas);
  replicacao.Executa_Sincronismo(host.agenda);
  return host.errorLines.empty() ? 0 : 1;
}
