#!/usr/bin/python3
"""The "Two commands" section of README.md against what ./run leaves under .run/, in a scratch
project folder (links to ./run and scripts/) so that nothing of the real .run/ is touched:

- the section's `lpstat` example, run as it stands from the project folder, lists the three label
  queues (there .run/cups/cups.sock leads to the test CUPS server of ./test, TEST_CUPS_SOCKET);
- the private database of ./run keeps running between runs (the same server goes on when asked to
  start again on its port) and `./run stop` says what it stopped, and that nothing was left.
"""
import os
import re
import shutil
import socket
import subprocess
import tempfile
import unittest
from pathlib import Path

FONTE = Path(__file__).resolve().parents[2]
# The label queues of the test CUPS server, as ./test exports them (scripts/label-queues.sh).
QUEUE_VARIABLES = ("TEST_LABEL_QUEUE_PCP", "TEST_LABEL_QUEUE_CAIXAS", "TEST_LABEL_QUEUE_UNIMOV")


def secao_dois_comandos() -> str:
    readme = (FONTE / "README.md").read_text()
    return readme.split("\n## Two commands\n", 1)[1].split("\n## ", 1)[0]


def porta_livre() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def vivo(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


class ProjetoDeRascunho(unittest.TestCase):
    def setUp(self) -> None:
        self.projeto = Path(tempfile.mkdtemp(prefix="tessovarin-run-"))
        for nome in ("run", "scripts"):
            (self.projeto / nome).symlink_to(FONTE / nome)
        self.mariadb = self.projeto / ".run" / "mariadb"
        self.cups = self.projeto / ".run" / "cups"

    def tearDown(self) -> None:
        for script, pasta in (("cups-private.sh", self.cups), ("mariadb-private.sh", self.mariadb)):
            subprocess.run([str(FONTE / "scripts" / script), "stop", str(pasta)], capture_output=True)
        shutil.rmtree(self.projeto, ignore_errors=True)

    def roda(self, *comando: str) -> str:
        feito = subprocess.run(list(comando), cwd=self.projeto, capture_output=True, text=True, timeout=300)
        self.assertEqual(feito.returncode, 0, f"{comando}: {feito.stdout} {feito.stderr}")
        return feito.stdout

    def test_the_lpstat_example_lists_the_queues_from_the_project_folder(self) -> None:
        socket_cups = os.environ.get("TEST_CUPS_SOCKET")
        filas = [os.environ.get(nome) for nome in QUEUE_VARIABLES]
        if not socket_cups or not all(filas):
            self.skipTest("TEST_CUPS_SOCKET or TEST_LABEL_QUEUE_* is not set (run through ./test)")
        exemplos = re.findall(r"`(lpstat [^`]*)`", secao_dois_comandos())
        self.assertEqual(len(exemplos), 1, exemplos)
        self.cups.mkdir(parents=True)
        (self.cups / "cups.sock").symlink_to(socket_cups)
        saida = self.roda("bash", "-c", exemplos[0])
        for fila in filas:
            self.assertIn(f"printer {fila} ", saida)

    def test_every_port_run_opens_follows_a_run_variable_the_section_names(self) -> None:
        script = (FONTE / "run").read_text()
        secao = secao_dois_comandos()
        portas = dict(re.findall(r"\$\{(RUN_\w+_PORT):-(\d+)\}", script))
        self.assertEqual(set(portas), {"RUN_DB_PORT", "RUN_REST_PORT", "RUN_CUPS_PORT", "RUN_SCALE_PORT"})
        for variavel, padrao in portas.items():
            self.assertRegex(secao, rf"`{variavel}`[^.]*\b{padrao}\b|\b{padrao}\b[^.]*`{variavel}`", variavel)
        # No port of its own beside them: the services get only those.
        self.assertNotRegex(script, r"cups-private\.sh start [^\n]*\$\(\(")
        self.assertRegex(script, r'cups-private\.sh start "\$cups" "\$cups_port"')
        self.assertRegex(script, r"UPDATE pcp_Balancas SET Porta = \$scale_port")

    def test_the_database_keeps_running_and_run_stop_says_what_it_stopped(self) -> None:
        porta = str(porta_livre())
        mariadb = "./scripts/mariadb-private.sh"
        self.assertIn("Started the private MariaDB server", self.roda(mariadb, "ensure", str(self.mariadb), porta))
        pid = int((self.mariadb / "server.pid").read_text())
        # The next run goes on with the same server.
        self.assertIn(f"keeps running (pid {pid}, port {porta})", self.roda(mariadb, "ensure", str(self.mariadb), porta))
        self.assertEqual(int((self.mariadb / "server.pid").read_text()), pid)
        self.roda("./scripts/cups-private.sh", "start", str(self.cups), str(porta_livre()), str(self.projeto / ".run/etiquetas"))
        pid_cups = int((self.cups / "server.pid").read_text())

        saida = self.roda("./run", "stop")
        self.assertIn(f"Stopped the private CUPS server of {self.cups} (pid {pid_cups}).", saida)
        self.assertIn(f"Stopped the private MariaDB server of {self.mariadb} (pid {pid}).", saida)
        self.assertFalse(vivo(pid))
        self.assertFalse(vivo(pid_cups))
        saida = self.roda("./run", "stop")
        self.assertIn(f"No private CUPS server of {self.cups} was running.", saida)
        self.assertIn(f"No private MariaDB server of {self.mariadb} was running.", saida)


if __name__ == "__main__":
    unittest.main()
