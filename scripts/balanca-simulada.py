#!/usr/bin/python3
"""A simulated production scale for the demo data of ./run.

Listens on 127.0.0.1 (port RUN_SCALE_PORT, as ./run sets the demo scale, else 33410; or the first
argument) and, each time Enter is pressed, sends the
connected program one weighed box of order 5001: STX, the fields at the positions the demo scale row
expects (order 2-7, net weight 8-13, gross 14-19, tare 20-24, product 25-29, operator 30-39, pieces
40-42; position 1 is the "[" that replaces the STX) and CR. Typing an order number before Enter
weighs a box of that order instead. Ctrl+D or Ctrl+C ends it.

The program reconnects after it closed the connection or found the link dead: a closed connection
is noticed at once and each box goes to the newest open connection, so after a reconnection the
program's new one gets it (while none is open a box is not sent, with a note).
"""
import argparse
import os
import selectors
import socket
import sys

PORTA_PADRAO = 33410


def porta_padrao() -> int:
    """RUN_SCALE_PORT when it holds a port, else the demo scale's own."""
    valor = os.environ.get("RUN_SCALE_PORT", "")
    return int(valor) if valor.isdigit() and 1 <= int(valor) <= 65535 else PORTA_PADRAO


def linha(ordem: str) -> bytes:
    campos = [(ordem, 6), ("10,50", 6), ("11,00", 6), ("0,50", 5), ("123", 5), ("Operador 1", 10), ("12", 3)]
    texto = "".join(valor[:tamanho].ljust(tamanho) for valor, tamanho in campos)
    return b"\x02" + texto.encode("ascii") + b"\r"


def argumentos() -> argparse.Namespace:
    uso = argparse.ArgumentParser(
        prog="balanca-simulada.py",
        description="Balança de produção simulada para os dados de demonstração do ./run: cada Enter "
        "envia ao programa conectado uma caixa pesada da ordem 5001 (ou da ordem digitada antes do "
        "Enter). Ctrl+D ou Ctrl+C encerra.")
    padrao = porta_padrao()
    uso.add_argument("porta", nargs="?", type=int, default=padrao,
                     help=f"porta TCP em 127.0.0.1 (padrão {padrao}: RUN_SCALE_PORT, ou {PORTA_PADRAO}, "
                     "a da balança de demonstração)")
    lidos = uso.parse_args()
    if not 1 <= lidos.porta <= 65535:
        uso.error("a porta vai de 1 a 65535")
    return lidos


class Balanca:
    """The listening socket, the program's open connections and the keyboard, in one loop."""

    def __init__(self, porta: int) -> None:
        self.servidor = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.servidor.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            self.servidor.bind(("127.0.0.1", porta))
        except OSError as erro:
            sys.exit(f"balanca-simulada.py: porta {porta} indisponível ({erro.strerror}); "
                     "outra balança simulada já está aberta?")
        self.servidor.listen(4)
        # Oldest first; a box goes to the newest, which is the program's after it reconnects.
        self.clientes: list[socket.socket] = []
        self.teclado = b""
        self.seletor = selectors.DefaultSelector()
        self.seletor.register(self.servidor, selectors.EVENT_READ, self.aceita)
        self.seletor.register(sys.stdin.fileno(), selectors.EVENT_READ, self.tecla)
        self.fim = False

    def fecha(self, conexao: socket.socket, aviso: str) -> None:
        self.clientes.remove(conexao)
        self.seletor.unregister(conexao)
        conexao.close()
        if not self.clientes:
            aviso += " Aguardando o programa..."
        print(aviso, flush=True)

    def aceita(self) -> None:
        novo, endereco = self.servidor.accept()
        self.clientes.append(novo)
        self.seletor.register(novo, selectors.EVENT_READ, lambda: self.le_cliente(novo))
        print(f"Programa conectado de {endereco[0]}:{endereco[1]}. Enter pesa uma caixa.", flush=True)

    def le_cliente(self, conexao: socket.socket) -> None:
        if conexao not in self.clientes:
            return  # closed in the same turn of the loop
        # The program sends nothing the scale needs; what it sends is dropped, its end is noticed.
        try:
            dados = conexao.recv(4096)
        except OSError:
            dados = b""
        if not dados:
            self.fecha(conexao, "Uma conexão do programa foi fechada.")

    def tecla(self) -> None:
        lido = os.read(sys.stdin.fileno(), 4096)
        if not lido:
            self.fim = True
            return
        self.teclado += lido
        while b"\n" in self.teclado:
            entrada, self.teclado = self.teclado.split(b"\n", 1)
            self.pesa(entrada.decode("utf-8", "replace").strip() or "5001")

    def pesa(self, ordem: str) -> None:
        if not self.clientes:
            print(f"Nenhum programa conectado: a caixa da ordem {ordem} não foi enviada.", flush=True)
            return
        conexao = self.clientes[-1]
        try:
            conexao.sendall(linha(ordem))
        except OSError:
            self.fecha(conexao, f"Uma conexão do programa foi fechada; a caixa da ordem {ordem} não foi enviada.")
            return
        print(f"Caixa da ordem {ordem} enviada.", flush=True)

    def executa(self) -> None:
        print(f"Balança simulada em 127.0.0.1:{self.servidor.getsockname()[1]}; aguardando o programa...",
              flush=True)
        while not self.fim:
            for chave, _ in self.seletor.select():
                chave.data()
                if self.fim:
                    break
        for conexao in self.clientes:
            conexao.close()
        self.servidor.close()


def main() -> None:
    Balanca(argumentos().porta).executa()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
