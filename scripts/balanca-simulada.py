#!/usr/bin/python3
"""A simulated production scale for the demo data of ./run.

Listens on 127.0.0.1 (port 33410, or the first argument) and, each time Enter is pressed, sends the
connected program one weighed box of order 5001: STX, the fields at the positions the demo scale row
expects (order 2-7, net weight 8-13, gross 14-19, tare 20-24, product 25-29, operator 30-39, pieces
40-42; position 1 is the "[" that replaces the STX) and CR. Typing an order number before Enter
weighs a box of that order instead. Ctrl+D or Ctrl+C ends it.
"""
import socket
import sys


def linha(ordem: str) -> bytes:
    campos = [(ordem, 6), ("10,50", 6), ("11,00", 6), ("0,50", 5), ("123", 5), ("Operador 1", 10), ("12", 3)]
    texto = "".join(valor[:tamanho].ljust(tamanho) for valor, tamanho in campos)
    return b"\x02" + texto.encode("ascii") + b"\r"


def main() -> None:
    porta = int(sys.argv[1]) if len(sys.argv) > 1 else 33410
    servidor = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    servidor.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    servidor.bind(("127.0.0.1", porta))
    servidor.listen(1)
    print(f"Balança simulada em 127.0.0.1:{porta}; aguardando o programa...", flush=True)
    while True:
        cliente, endereco = servidor.accept()
        print(f"Programa conectado de {endereco[0]}:{endereco[1]}. Enter pesa uma caixa.", flush=True)
        try:
            for entrada in sys.stdin:
                ordem = entrada.strip() or "5001"
                cliente.sendall(linha(ordem))
                print(f"Caixa da ordem {ordem} enviada.", flush=True)
            return
        except (BrokenPipeError, ConnectionResetError):
            print("O programa fechou a conexão; aguardando outra.", flush=True)
        finally:
            cliente.close()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
