#!/usr/bin/python3
"""Seconds and database round trips of a large ApplyUpdates, for one or more builds in one run.

Started by bench/run-salvamento.sh, which prepares the database, the programs' folders (each with
its INI file) and a TCP proxy in front of the database that counts round trips (delay_proxy.py with
no delay); the database client and the ports come in the environment.

  salvamento_tempo.py [LINHAS] NOME=PASTA [NOME=PASTA ...]

For each program: a save of LINHAS inserts (default 50,000) into an empty table, a save that edits
those LINHAS rows, and the inserts again with their changes read back (reflectionchanges), each
timed with the program reaching the database directly; then the same three through the proxy,
for the round trips per line (every session of the program counted: its other work while the save
runs is counted with it).
"""
import base64
import os
import socket
import sys
import time
import urllib.parse

import memoria_servidor as servidor

PORTA_BD = os.environ["BENCH_PORTA_BD"]
PORTA_PROXY = os.environ["BENCH_PORTA_PROXY"]
CONTROLE_PROXY = int(os.environ["BENCH_CONTROLE_PROXY"])


def voltas() -> int:
    """Round trips the proxy saw since the last call."""
    with socket.create_connection(("127.0.0.1", CONTROLE_PROXY)) as s:
        return int(s.makefile().readline().split()[0])


def b64(texto: str) -> str:
    return base64.b64encode(texto.encode()).decode()


def insercoes(n: int) -> dict:
    return {"massive": servidor.parametro("MASSIVE", servidor.documento_massive(n, 1))}


def insercoes_com_reflexo(n: int) -> dict:
    documento = servidor.documento_massive(n, 1).replace('"reflectionchanges":"false"', '"reflectionchanges":"true"', 1)
    return {"massive": servidor.parametro("MASSIVE", documento)}


def edicoes(n: int) -> dict:
    """The same document with edits of rows 1 to n (names and values) for lines."""
    linhas = ", ".join('[["mmUpdate", "%s", "%dD5"],["ovInteger|%d"],["NOME","VALOR"]]'
                       % (b64("Produto alterado %d" % i), i % 100, i) for i in range(1, n + 1))
    documento = servidor.documento_massive(0, 1).replace('{"lines":[]}', '{"lines":[' + linhas + ']}', 1)
    return {"massive": servidor.parametro("MASSIVE", documento)}


def usa_porta(pasta: str, porta: str):
    ini = os.path.join(pasta, "tessovarin.ini")
    with open(ini) as f:
        linhas = [("Porta=" + porta + "\n") if l.startswith("Porta=") and not l.startswith("Porta_") else l
                  for l in f]
    with open(ini, "w") as f:
        f.writelines(linhas)


def uma_rodada(pasta: str, porta: str, saves) -> list:
    """Starts the program of `pasta` on that database port and runs each save: (seconds, round trips)."""
    usa_porta(pasta, porta)
    servidor.PROGRAMA = os.path.join(pasta, "tessovarin")
    os.environ["BENCH_LOG"] = os.path.join(pasta, "programa-%s.log" % ("direto" if porta == PORTA_BD else "proxy"))
    programa = servidor.Programa()
    try:
        rest = servidor.Rest()
        rest.pede("GET", "/Data_Hora")
        medidas = []
        for preparo, campos in saves:
            # The request is encoded before the clock starts: only the program's part is timed.
            corpo = urllib.parse.urlencode({"pooler": servidor.parametro("POOLER", servidor.POOLER), **campos}).encode()
            servidor.sql(preparo)
            voltas()
            inicio = time.monotonic()
            resposta = rest.pede("POST", "/ApplyUpdates", corpo)
            medidas.append((time.monotonic() - inicio, voltas()))
            if b'"RESULT":[{"MESSAGE":"OK",' not in resposta:
                raise RuntimeError("ApplyUpdates falhou: " + resposta[:300].decode(errors="replace"))
        return medidas
    finally:
        programa.para()


def main():
    argumentos = sys.argv[1:]
    linhas = int(argumentos.pop(0)) if argumentos and argumentos[0].isdigit() else 50000
    saves = [("TRUNCATE TABLE bench_itens", insercoes(linhas)), ("SELECT 1", edicoes(linhas)),
             ("TRUNCATE TABLE bench_itens", insercoes_com_reflexo(linhas))]
    nomes = ("inserções", "edições", "inserções lidas de volta")
    for lado in argumentos:
        nome, pasta = lado.split("=", 1)
        direto = uma_rodada(pasta, PORTA_BD, saves)
        contado = uma_rodada(pasta, PORTA_PROXY, saves)
        for tipo, (segundos, _), (segundos_proxy, n) in zip(nomes, direto, contado):
            print(f"{nome:8s} {linhas} {tipo:24s}: {segundos:6.2f} s direto; pelo proxy {segundos_proxy:6.2f} s, "
                  f"{n} idas e voltas ao banco, {n / linhas:.4f} por linha (1 a cada {linhas / max(n, 1):.0f})",
                  flush=True)


if __name__ == "__main__":
    main()
