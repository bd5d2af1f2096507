#!/usr/bin/python3
"""Memory of the real program over many requests, read from /proc as a service manager sees it.

Started by bench/run-memoria.sh, which prepares the database, the CUPS queues and the INI file; the
program's path, its REST port and the database client come in the environment.

  salvamentos [N] [LINHAS]  N saves (default 100) of an ApplyUpdates of LINHAS lines (default
                            50,000) in one connection; after each the program's resident (VmRSS)
                            and anonymous (RssAnon) memory, and of the first its peak (VmHWM) over
                            what it held before, per byte of the request.
  longa [MINUTOS]           MINUTOS (default 60) of mixed work: REST events and pooler commands,
                            small saves, label requests, a box from the scale every few seconds
                            (each prints its label) and replication items queued for a target
                            store; memory every 5 minutes, then the slope of each over the second
                            half in MiB an hour (a least-squares line through one sample a minute).
"""
import base64
import http.client
import json
import os
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

PROGRAMA = os.environ["BENCH_PROGRAMA"]
PORTA_REST = int(os.environ["BENCH_PORTA_REST"])
CLIENTE_SQL = os.environ["BENCH_CLIENTE_SQL"].split()
AUTH = "Basic " + base64.b64encode(b"demo:demo").decode()
POOLER = "TServerMethodDM.RESTDWPoolerDB"


def sql(texto: str) -> str:
    return subprocess.run(CLIENTE_SQL + ["-N", "-e", texto], check=True, capture_output=True, text=True).stdout


def status_kb(pid: int) -> dict:
    valores = {}
    with open(f"/proc/{pid}/status") as f:
        for linha in f:
            chave, _, resto = linha.partition(":")
            if chave in ("Threads", "FDSize") or resto.strip().endswith("kB"):
                valores[chave] = int(resto.split()[0])
    return valores


def mib(kb: int) -> str:
    return f"{kb / 1024:.1f}"


def b64(texto: str) -> str:
    return base64.b64encode(texto.encode()).decode()


def parametro(nome: str, texto: str) -> str:
    return ('{"ObjectType":"toParam", "Direction":"odIN", "Encoded":"true", "ValueType":"ovString", "'
            + nome + '":"' + b64(texto) + '"}')


class Rest:
    """One keep-alive connection with the demo account."""

    def __init__(self):
        self.conexao = http.client.HTTPConnection("127.0.0.1", PORTA_REST, timeout=600)

    def pede(self, metodo: str, caminho: str, corpo: bytes = b"") -> bytes:
        cabecalhos = {"Authorization": AUTH}
        if corpo:
            cabecalhos["Content-Type"] = "application/x-www-form-urlencoded"
        for tentativa in (1, 2):
            try:
                self.conexao.request(metodo, caminho, body=corpo or None, headers=cabecalhos)
                resposta = self.conexao.getresponse()
                texto = resposta.read()
                if resposta.status != 200:
                    raise RuntimeError(f"{caminho}: HTTP {resposta.status}: {texto[:200]!r}")
                return texto
            except (http.client.HTTPException, OSError):
                self.conexao.close()
                if tentativa == 2:
                    raise
        return b""

    def pooler(self, metodo: str, campos: dict) -> dict:
        corpo = urllib.parse.urlencode({"pooler": parametro("POOLER", POOLER), **campos}).encode()
        resposta = json.loads(self.pede("POST", "/" + metodo, corpo))
        valores = {}
        for p in resposta["PARAMS"]:
            for chave, valor in p.items():
                if chave not in ("ObjectType", "Direction", "Encoded", "ValueType"):
                    valores[chave.upper()] = valor
        if valores.get("ERROR") is True:
            mensagem = base64.b64decode(base64.b64decode(valores["MESSAGEERROR"])).decode()
            raise RuntimeError(f"{metodo}: {mensagem}")
        return valores


def documento_massive(linhas: int, primeiro_id: int) -> str:
    campos = ", ".join(
        '{"Field":"%s", "Type":"%s", "Primary":"%s", "Required":"N", "Size":%d, "Precision":0, '
        '"ReadOnly":"N", "Autogeneration":"N"}' % c
        for c in (("ID", "ovInteger", "S", 4), ("NOME", "ovString", "N", 61), ("VALOR", "ovFloat", "N", 8)))
    corpo = ", ".join('[["mmInsert", "%d", "%s", "%dD25"]]' % (i, b64("Produto de teste número %d" % i), i % 1000)
                      for i in range(primeiro_id, primeiro_id + linhas))
    return ('{"ObjectType":"toMassive", "Direction":"odINOUT", "Encoded":"true", "ValueType":"ovObject", '
            '"TableName":"bench_itens", "MassiveValue":[{"fields":[' + campos + ']}, {"lines":[' + corpo
            + ']}], "reflectionchanges":"false", "sequencename":"", "sequencefield":"", '
            '"mycomptag":"YUJjRGVGZ0hpSg==", "mastercomptag":"", "mastercompfields":""}')


class Programa:
    """The program on the offscreen platform, its log drained into a file."""

    def __init__(self):
        self.log = open(os.environ.get("BENCH_LOG", "/dev/null"), "wb")
        self.processo = subprocess.Popen([PROGRAMA], stderr=subprocess.PIPE,
                                         env={**os.environ, "QT_QPA_PLATFORM": "offscreen"})
        self.ativo = threading.Event()
        threading.Thread(target=self._drena, daemon=True).start()
        if not self.ativo.wait(120):
            raise RuntimeError("o programa não ativou o servidor REST")
        self.pid = self.processo.pid

    def _drena(self):
        for linha in self.processo.stderr:
            self.log.write(linha)
            if b"Servidor REST Ativo!" in linha:
                self.ativo.set()

    def para(self):
        self.processo.terminate()
        self.processo.wait(60)


def salvamentos(vezes: int, linhas: int):
    programa = Programa()
    try:
        rest = Rest()
        rest.pede("GET", "/Data_Hora")
        # The peak from here on only (the start-up has its own).
        with open(f"/proc/{programa.pid}/clear_refs", "w") as f:
            f.write("5")
        antes = status_kb(programa.pid)
        print(f"antes: RSS {mib(antes['VmRSS'])} MiB, anônima {mib(antes['RssAnon'])} MiB", flush=True)
        primeiro = None
        campos = {"massive": parametro("MASSIVE", documento_massive(linhas, 1))}
        tamanho = len(urllib.parse.urlencode({"pooler": parametro("POOLER", POOLER), **campos}))
        for n in range(1, vezes + 1):
            sql("TRUNCATE TABLE bench_itens")
            inicio = time.monotonic()
            rest.pooler("ApplyUpdates", campos)
            segundos = time.monotonic() - inicio
            agora = status_kb(programa.pid)
            if n == 1:
                primeiro = agora
                pico = (agora["VmHWM"] - antes["VmRSS"]) * 1024 / tamanho
                print(f"pedido de {tamanho} bytes; pico {mib(agora['VmHWM'])} MiB, "
                      f"{pico:.2f} bytes de memória por byte do pedido", flush=True)
            print(f"salvamento {n:3d}: RSS {mib(agora['VmRSS'])} MiB, anônima {mib(agora['RssAnon'])} MiB, "
                  f"{segundos:.1f} s", flush=True)
        print(f"depois do último / depois do primeiro: RSS {agora['VmRSS'] / primeiro['VmRSS']:.2f}, "
              f"anônima {agora['RssAnon'] / primeiro['RssAnon']:.2f}", flush=True)
    finally:
        programa.para()


class Balanca(threading.Thread):
    """The scale: the program connects to it; one box of order 5001 every few seconds."""

    def __init__(self, intervalo: float):
        super().__init__(daemon=True)
        self.intervalo = intervalo
        self.caixas = 0
        self.servidor = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.servidor.bind(("127.0.0.1", 0))
        self.servidor.listen(8)
        sql(f"UPDATE pcp_Balancas SET Porta = {self.servidor.getsockname()[1]} WHERE Id_Balanca = 1")

    @staticmethod
    def linha() -> bytes:
        campos = [("5001", 6), ("10,50", 6), ("11,00", 6), ("0,50", 5), ("123", 5), ("Operador 1", 10), ("12", 3)]
        return b"\x02" + "".join(v[:t].ljust(t) for v, t in campos).encode("ascii") + b"\r"

    def run(self):
        while True:
            cliente, _ = self.servidor.accept()
            try:
                while True:
                    time.sleep(self.intervalo)
                    cliente.sendall(self.linha())
                    self.caixas += 1
            except OSError:
                cliente.close()


def inclinacao(pontos) -> float:
    """MiB an hour of a least-squares line through (seconds, kB)."""
    n = len(pontos)
    if n < 2:
        return 0.0
    mx = sum(x for x, _ in pontos) / n
    my = sum(y for _, y in pontos) / n
    sxx = sum((x - mx) ** 2 for x, _ in pontos)
    sxy = sum((x - mx) * (y - my) for x, y in pontos)
    return (sxy / sxx) * 3600 / 1024 if sxx else 0.0


def longa(minutos: float):
    balanca = Balanca(float(os.environ.get("BENCH_INTERVALO_CAIXA", "5")))
    balanca.start()
    programa = Programa()
    amostras = []
    contagem = {"rest": 0, "salvamentos": 0, "etiquetas": 0, "replicacao": 0}
    proximo_id = 1
    try:
        rest = Rest()
        inicio = time.monotonic()
        fim = inicio + minutos * 60
        proxima_amostra = inicio
        proxima_replicacao = inicio
        ciclo = 0
        etiqueta = ("/Imprime_Etiqueta_PCP?GUID_Ordem_Producao=B1F4C0DE-0000-4000-8000-000000005001"
                    "&GUID_Volume=B1F4C0DE-0000-4000-8000-00000000A001&Numero_Ordem_Producao=5001&Numero_Caixa=1"
                    "&Nome_Relatorio_Etiquetas=ETIQUETA_CAIXA_PCP&Copias=1&Usuario=bench")
        consulta = {"sql": parametro("SQL", "SELECT Id_Produto, Descricao, Preco_Venda FROM est_Produtos LIMIT 100"),
                    "params": parametro("PARAMS", ""), "execute": "false"}
        while True:
            agora = time.monotonic()
            if agora >= proxima_amostra or agora >= fim:
                m = status_kb(programa.pid)
                minuto = (agora - inicio) / 60
                amostras.append((agora - inicio, m["VmRSS"], m["RssAnon"]))
                if round(minuto) % 5 == 0 or agora >= fim:
                    print(f"{minuto:5.1f} min: RSS {mib(m['VmRSS'])} MiB, anônima {mib(m['RssAnon'])} MiB, "
                          f"threads {m.get('Threads', '-')} — {contagem}, caixas {balanca.caixas}", flush=True)
                proxima_amostra += 60
                if agora >= fim:
                    break
            if agora >= proxima_replicacao:
                # 20 products changed and queued for the target store; a pass runs every 10 s.
                base = (contagem["replicacao"] * 20) % 500
                sql("UPDATE est_Produtos SET Preco_Venda = Preco_Venda + 0.01 WHERE Id_Produto BETWEEN "
                    f"{1000 + base + 1} AND {1000 + base + 20};"
                    "INSERT INTO sis_Log_Replicacao (Tentativas) VALUES (0);"
                    "SET @log = LAST_INSERT_ID();"
                    "INSERT INTO sis_Fila_Replicacao (Tipo, Id_Registro, UID, Id_Banco_Destino, Tentativas, "
                    "Id_Log_Replicacao) SELECT 'PR', Id_Produto, UID, 1, 0, @log FROM est_Produtos WHERE "
                    f"Id_Produto BETWEEN {1000 + base + 1} AND {1000 + base + 20}")
                contagem["replicacao"] += 20
                proxima_replicacao += 15
            ciclo += 1
            rest.pede("GET", "/Data_Hora")
            rest.pooler("ExecuteCommandJSON", consulta)
            contagem["rest"] += 2
            if ciclo % 10 == 0:
                rest.pooler("ApplyUpdates", {"massive": parametro("MASSIVE", documento_massive(200, proximo_id))})
                proximo_id += 200
                if proximo_id > 20000:
                    sql("TRUNCATE TABLE bench_itens")
                    proximo_id = 1
                contagem["salvamentos"] += 1
            if ciclo % 30 == 0:
                rest.pede("GET", etiqueta)
                contagem["etiquetas"] += 1
            time.sleep(0.2)
        metade = amostras[len(amostras) // 2:]
        print(f"segunda metade ({len(metade)} amostras): RSS {inclinacao([(s, r) for s, r, _ in metade]):+.2f} MiB/h, "
              f"anônima {inclinacao([(s, a) for s, _, a in metade]):+.2f} MiB/h", flush=True)
        print(f"tudo: RSS {inclinacao([(s, r) for s, r, _ in amostras]):+.2f} MiB/h, "
              f"anônima {inclinacao([(s, a) for s, _, a in amostras]):+.2f} MiB/h", flush=True)
    finally:
        programa.para()


def main():
    modo = sys.argv[1] if len(sys.argv) > 1 else "salvamentos"
    if modo == "salvamentos":
        salvamentos(int(sys.argv[2]) if len(sys.argv) > 2 else 100, int(sys.argv[3]) if len(sys.argv) > 3 else 50000)
    elif modo == "longa":
        longa(float(sys.argv[2]) if len(sys.argv) > 2 else 60)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
