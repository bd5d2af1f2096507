#!/usr/bin/python3
"""The REST examples of docs/rest.md, run as they stand against the real program.

Loads the schema and the demo data of ./run into a database of its own on the test MariaDB, starts
a copy of the program (offscreen) with the REST server on a free port and the demo account, runs
every "$ " command of the REST reference's section through bash (the port 8082 swapped for the test's)
and compares what it prints with the lines shown under it, numbers aside (times and counters differ
from run to run). Then the demo's three label definitions must have printed, each with its texts,
on the test CUPS queues (the box label through the PCP event, for a volume stored here). Needs the
environment of ./test (TEST_DB_*, TEST_CUPS_JOBS_DIR, TEST_LABEL_QUEUE_*, CUPS_SERVER).
"""
import argparse
import os
import random
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request
from pathlib import Path

PORTA_README = "127.0.0.1:8082"
ORDEM = "B1F4C0DE-0000-4000-8000-000000005001"
VOLUME = "B1F4C0DE-0000-4000-8000-00000000B001"
# Label code, the texts its PDF must show.
ETIQUETAS = {
    "ETIQUETA_VOLUME_PCP": ["Ordem de produção: 5001", "Operador: ana"],
    "ETIQUETA_WMS": ["Volume WMS CAIXA", "Id do volume: 42"],
    "ETIQUETA_CAIXA_PCP": ["Camisa polo malha azul P", "Ordem de produção: 5001", "Caixa: 1/1",
                           "Peso líquido: 10,500 kg", "37891234567896"],
}


def exemplos(readme: str) -> list[tuple[str, str]]:
    """(command, expected output) pairs of the REST section's code blocks."""
    secao = readme.split("\n## REST server\n", 1)[1].split("\n## ", 1)[0]
    pares = []
    for bloco in re.findall(r"^```\n(.*?)^```$", secao, flags=re.S | re.M):
        linhas = bloco.splitlines()
        i = 0
        while i < len(linhas):
            if not linhas[i].startswith("$ "):
                i += 1
                continue
            comando = [linhas[i][2:]]
            while comando[-1].rstrip().endswith(("\\", "|")) and i + 1 < len(linhas):
                i += 1
                comando.append(linhas[i])
            i += 1
            saida = []
            while i < len(linhas) and linhas[i].strip() and not linhas[i].startswith("$ "):
                saida.append(linhas[i])
                i += 1
            pares.append(("\n".join(comando), "\n".join(saida)))
    return pares


def sem_numeros(texto: str) -> str:
    return re.sub(r"\d+", "0", texto.strip())


def pdf_da_etiqueta(pasta: Path, codigo: str, limite: float) -> Path | None:
    """The newest job of that label code that the test queues' backend wrote."""
    while True:
        achados = [i for i in pasta.glob("job-*.info") if f"title={codigo}\n" in i.read_text(errors="replace")]
        if achados:
            return max(achados, key=lambda i: int(i.stem.split("-")[1])).with_suffix(".pdf")
        if time.monotonic() > limite:
            return None
        time.sleep(0.2)


def confere_etiquetas(porta: int) -> int:
    """Prints the box label for a stored volume, then checks the three labels' PDFs; the failures."""
    consulta = urllib.parse.urlencode({
        "GUID_Ordem_Producao": ORDEM, "GUID_Volume": VOLUME, "Numero_Ordem_Producao": 5001, "Numero_Caixa": 1,
        "Nome_Relatorio_Etiquetas": "ETIQUETA_CAIXA_PCP", "Copias": 1, "Usuario": "ana"})
    pedido = urllib.request.Request(f"http://127.0.0.1:{porta}/Imprime_Etiqueta_PCP?{consulta}",
                                    headers={"Authorization": "Basic ZGVtbzpkZW1v"})  # demo:demo
    with urllib.request.urlopen(pedido, timeout=30) as resposta:
        print("box label: " + resposta.read().decode())
    falhas = 0
    limite = time.monotonic() + 30
    for codigo, textos in ETIQUETAS.items():
        pdf = pdf_da_etiqueta(Path(os.environ["TEST_CUPS_JOBS_DIR"]), codigo, limite)
        texto = subprocess.run(["pdftotext", "-layout", str(pdf), "-"], capture_output=True, text=True).stdout \
            if pdf else ""
        faltam = [t for t in textos if t not in texto]
        if pdf and not faltam:
            print(f"ok: label {codigo}")
            continue
        falhas += 1
        print(f"FAILED: label {codigo}: " + (f"missing {faltam} in:\n{texto}" if pdf else "no job printed"))
    return falhas


def porta_livre() -> int:
    # Below the kernel's ephemeral range, as the C++ tests take theirs: there no client connection
    # of a test running beside this one can take the port before the program binds it.
    inicio = random.randrange(8000)
    for i in range(8000):
        porta = 24000 + (inicio + i) % 8000
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", porta))
            except OSError:
                continue
            return porta
    raise RuntimeError("nenhuma porta livre")


def main() -> int:
    args = argparse.ArgumentParser()
    args.add_argument("--exe", required=True)
    args.add_argument("--senha", required=True)
    args.add_argument("--fonte", required=True)
    opcoes = args.parse_args()
    fonte = Path(opcoes.fonte)
    for nome in ("TEST_DB_HOST", "TEST_DB_PORT", "TEST_DB_USER", "TEST_DB_PASSWORD", "TEST_DB_ROOT_CMD",
                 "TEST_CUPS_JOBS_DIR", "TEST_LABEL_QUEUE_PCP", "TEST_LABEL_QUEUE_CAIXAS",
                 "TEST_LABEL_QUEUE_UNIMOV"):
        if not os.environ.get(nome):
            print(f"{nome} is not set (run through ./test)")
            return 1

    pares = exemplos((fonte / "docs/rest.md").read_text(encoding="utf-8"))
    # A reference whose examples are no longer found must not pass as "nothing to check".
    if len(pares) < 6:
        print(f"only {len(pares)} examples found in the REST reference's section")
        return 1

    raiz = shlex.split(os.environ["TEST_DB_ROOT_CMD"])
    base = f"readme_rest_{os.getpid()}"
    sql = [f"DROP DATABASE IF EXISTS `{base}`;",
           f"CREATE DATABASE `{base}` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;", f"USE `{base}`;"]
    for pasta in ("schema", "demo"):
        sql += [p.read_text(encoding="utf-8") for p in sorted((fonte / "tests/fixtures" / pasta).glob("*.sql"))]
    # A weighed box of order 5001, for the box label.
    sql.append("INSERT INTO pcp_Volumes_Produzidos (GUID_Volume, CB_DUN_14, Identificador, Numero_Caixa, Total_Caixas, "
               "Id_Ordem_Producao, GUID_Ordem_Producao, Id_Produto, Peso_Liquido, Peso_Bruto, Quantidade_Pecas) "
               f"VALUES ('{VOLUME}', '37891234567896', 1, 1, 1, 5001, '{ORDEM}', 123, 10.5, 11, 12);")
    subprocess.run(raiz, input="\n".join(sql), text=True, check=True)

    pasta = Path(tempfile.mkdtemp(prefix="readme-rest-"))
    programa = None
    falhas = 0
    try:
        exe = pasta / "tessovarin"
        try:
            os.link(opcoes.exe, exe)
        except OSError:
            shutil.copy2(opcoes.exe, exe)
        porta = porta_livre()
        ini = pasta / "tessovarin.ini"
        ini.write_text(
            f"[Conexao]\nServidor={os.environ['TEST_DB_HOST']}\nPorta={os.environ['TEST_DB_PORT']}\n"
            f"Base_Dados={base}\nUsuario={os.environ['TEST_DB_USER']}\n[Email]\nAtivar_Email=0\n"
            f"[REST]\nUsar_Servidor_REST=1\nPorta_Servidor={porta}\nUsuario_REST=demo\n"
            f"Impressora_Etiquetas_UniMov={os.environ['TEST_LABEL_QUEUE_UNIMOV']}\n"
            f"Impressora_Etiquetas_Caixas={os.environ['TEST_LABEL_QUEUE_CAIXAS']}\n"
            f"Impressora_Etiquetas_PCP={os.environ['TEST_LABEL_QUEUE_PCP']}\n", encoding="utf-8")
        for secao, chave, valor in (("Conexao", "Senha", os.environ["TEST_DB_PASSWORD"]), ("REST", "Senha_REST", "demo")):
            subprocess.run([opcoes.senha, str(ini), secao, chave], input=valor + "\n", text=True, check=True,
                           stdout=subprocess.DEVNULL)

        log = pasta / "stderr.log"
        with open(log, "wb") as saida:
            programa = subprocess.Popen([str(exe)], stdout=subprocess.DEVNULL, stderr=saida,
                                        env={**os.environ, "QT_QPA_PLATFORM": "offscreen"})
        limite = time.monotonic() + 60
        while "Servidor REST Ativo!" not in log.read_text(errors="replace"):
            if programa.poll() is not None or time.monotonic() > limite:
                print("the REST server did not start:\n" + log.read_text(errors="replace"))
                return 1
            time.sleep(0.1)

        for comando, esperado in pares:
            real = comando.replace(PORTA_README, f"127.0.0.1:{porta}")
            feito = subprocess.run(["bash", "-o", "pipefail", "-c", real], capture_output=True, text=True,
                                   timeout=60)
            if feito.returncode == 0 and sem_numeros(feito.stdout) == sem_numeros(esperado):
                print(f"ok: {comando.splitlines()[0]}")
                continue
            falhas += 1
            print(f"FAILED: {comando}\n  expected: {esperado}\n  got ({feito.returncode}): "
                  f"{feito.stdout.strip()} {feito.stderr.strip()}")
        print(f"{len(pares) - falhas} examples answered as docs/rest.md shows, {falhas} did not")
        falhas += confere_etiquetas(porta)
        return 1 if falhas else 0
    finally:
        if programa and programa.poll() is None:
            programa.send_signal(signal.SIGTERM)
            try:
                programa.wait(30)
            except subprocess.TimeoutExpired:
                programa.kill()
                programa.wait()
        subprocess.run(raiz + ["-e", f"DROP DATABASE IF EXISTS `{base}`"], check=False)
        shutil.rmtree(pasta, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
