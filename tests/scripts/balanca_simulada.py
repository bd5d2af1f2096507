#!/usr/bin/python3
"""scripts/balanca-simulada.py driven as the program drives it: real TCP clients that connect,
disconnect and reconnect while the keyboard (a pipe) weighs boxes; and its --help."""
import queue
import os
import socket
import subprocess
import sys
import threading
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "balanca-simulada.py"
ESPERA = 20  # seconds; generous, for a loaded machine


def porta_livre() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def linha(ordem: str) -> bytes:
    """The weighed line the demo scale row expects (see the script's docstring)."""
    return b"\x02" + (ordem.ljust(6) + "10,50 11,00 0,50 123  Operador 112 ").encode() + b"\r"


class Simulador:
    def __init__(self) -> None:
        self.porta = porta_livre()
        self.processo = subprocess.Popen([sys.executable, str(SCRIPT), str(self.porta)], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, text=True)
        self.saida: queue.Queue[str] = queue.Queue()
        threading.Thread(target=self._le, daemon=True).start()
        self.espera("aguardando o programa")

    def _le(self) -> None:
        for texto in self.processo.stdout:
            self.saida.put(texto)

    def espera(self, trecho: str) -> str:
        """The next line of its output that holds `trecho` (earlier lines are skipped)."""
        while True:
            try:
                texto = self.saida.get(timeout=ESPERA)
            except queue.Empty:
                raise AssertionError(f"the simulator never printed {trecho!r}") from None
            if trecho in texto:
                return texto

    def tecla(self, texto: str) -> None:
        self.processo.stdin.write(texto + "\n")
        self.processo.stdin.flush()

    def conecta(self) -> socket.socket:
        cliente = socket.create_connection(("127.0.0.1", self.porta), timeout=ESPERA)
        self.espera("Programa conectado de 127.0.0.1:%d" % cliente.getsockname()[1])
        return cliente

    def encerra(self) -> int:
        self.processo.stdin.close()
        try:
            return self.processo.wait(ESPERA)
        finally:
            if self.processo.poll() is None:
                self.processo.kill()
                self.processo.wait()


def recebe(cliente: socket.socket, tamanho: int) -> bytes:
    dados = b""
    while len(dados) < tamanho:
        parte = cliente.recv(tamanho - len(dados))
        if not parte:
            break
        dados += parte
    return dados


class BalancaSimulada(unittest.TestCase):
    def setUp(self) -> None:
        self.simulador = Simulador()

    def tearDown(self) -> None:
        self.assertEqual(self.simulador.encerra(), 0, "Ctrl+D ends it")

    def test_a_program_that_reconnects_after_closing_gets_the_next_box(self) -> None:
        s = self.simulador
        primeira = s.conecta()
        s.tecla("")
        self.assertEqual(recebe(primeira, len(linha("5001"))), linha("5001"))
        primeira.close()
        s.espera("Uma conexão do programa foi fechada. Aguardando o programa")
        # While no program is connected a box is not sent, and not kept for the next one.
        s.tecla("5009")
        s.espera("não foi enviada")
        segunda = s.conecta()
        s.tecla("5002")
        s.espera("Caixa da ordem 5002 enviada")
        self.assertEqual(recebe(segunda, len(linha("5002"))), linha("5002"))
        segunda.close()

    def test_a_box_goes_to_the_newest_open_connection(self) -> None:
        # A connection the program gave up on a dead link may still look open here; a stray client
        # that connects and leaves must not take the program's place either.
        s = self.simulador
        antiga = s.conecta()
        nova = s.conecta()
        s.tecla("5003")
        self.assertEqual(recebe(nova, len(linha("5003"))), linha("5003"))
        nova.close()
        s.espera("Uma conexão do programa foi fechada.")
        s.tecla("5004")
        self.assertEqual(recebe(antiga, len(linha("5004"))), linha("5004"))
        antiga.settimeout(0.2)
        with self.assertRaises(socket.timeout):
            antiga.recv(1)  # nothing else, in particular not the box of order 5003
        antiga.close()

    def test_a_second_simulator_on_the_same_port_says_so(self) -> None:
        feito = subprocess.run([sys.executable, str(SCRIPT), str(self.simulador.porta)], stdin=subprocess.DEVNULL,
                               capture_output=True, text=True, timeout=ESPERA)
        self.assertEqual(feito.returncode, 1)
        self.assertIn(f"porta {self.simulador.porta} indisponível", feito.stderr)
        self.assertNotIn("Traceback", feito.stderr)


class Ajuda(unittest.TestCase):
    def test_help_prints_the_usage_and_ends(self) -> None:
        feito = subprocess.run([sys.executable, str(SCRIPT), "--help"], capture_output=True, text=True,
                               timeout=ESPERA)
        self.assertEqual(feito.returncode, 0, feito.stderr)
        self.assertIn("usage: balanca-simulada.py [-h] [porta]", feito.stdout)
        self.assertIn("33410", feito.stdout)
        self.assertEqual(feito.stderr, "")

    def test_run_scale_port_is_the_default_port_as_run_sets_the_demo_scale(self) -> None:
        for valor, padrao in (("35410", "35410"), ("", "33410"), ("70000", "33410"), ("x", "33410")):
            feito = subprocess.run([sys.executable, str(SCRIPT), "--help"], capture_output=True, text=True,
                                   timeout=ESPERA, env={**os.environ, "RUN_SCALE_PORT": valor})
            self.assertEqual(feito.returncode, 0, feito.stderr)
            self.assertIn(f"padrão {padrao}:", " ".join(feito.stdout.split()), valor)

    def test_a_port_out_of_range_is_refused_with_the_usage(self) -> None:
        feito = subprocess.run([sys.executable, str(SCRIPT), "70000"], capture_output=True, text=True,
                               timeout=ESPERA)
        self.assertEqual(feito.returncode, 2)
        self.assertIn("usage:", feito.stderr)


if __name__ == "__main__":
    unittest.main()
