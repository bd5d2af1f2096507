#!/usr/bin/python3
"""The two accounts of the administrator's guide's "Database accounts" section, made as it shows them on the test
MariaDB, over a database of the ERP's tables (tests/fixtures/schema) in place of `Bremfold`: every
GRANT names a table the ERP has, the local account reads any table and writes those the section
lists (and none other, nor makes a table), and the store account reaches the replicated tables
only. Needs the environment of ./test (TEST_DB_*).
"""
import os
import re
import shlex
import subprocess
import sys
import unittest
from pathlib import Path

FONTE = Path(__file__).resolve().parents[2]
BASE = f"readme_contas_{os.getpid()}"
LOCAL = f"rc_local_{os.getpid()}"
LOJA = f"rc_loja_{os.getpid()}"


def blocos_sql() -> list[str]:
    readme = (FONTE / "docs/administration.md").read_text(encoding="utf-8")
    secao = readme.split("\n## Database accounts\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"\n```\n(.*?)```\n", secao, re.S)


def como(usuario: str, sql: str) -> subprocess.CompletedProcess:
    """Runs sql on the test server as usuario (password "x"), over TCP as the program connects."""
    return subprocess.run(
        ["mariadb", "--protocol=TCP", "-h", os.environ["TEST_DB_HOST"], "-P", os.environ["TEST_DB_PORT"],
         "-u", usuario, "-px", "-N", "-e", sql, BASE], capture_output=True, text=True)


def raiz(sql: str) -> None:
    subprocess.run(shlex.split(os.environ["TEST_DB_ROOT_CMD"]), input=sql, text=True, check=True)


class ContasDoReadme(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        blocos = blocos_sql()
        if len(blocos) != 2:
            raise AssertionError(f"{len(blocos)} SQL blocks in the guide's Database accounts section, not 2")
        sql = [f"DROP DATABASE IF EXISTS `{BASE}`;", f"CREATE DATABASE `{BASE}`;", f"USE `{BASE}`;"]
        sql += [p.read_text(encoding="utf-8") for p in sorted((FONTE / "tests/fixtures/schema").glob("*.sql"))]
        raiz("\n".join(sql))
        # The accounts as shown, for this database, and reachable from this machine.
        for bloco, usuario, antes in ((blocos[0], LOCAL, "'tessovarin'@'localhost'"),
                                      (blocos[1], LOJA, "'replicacao'@'192.0.2.10'")):
            bloco = bloco.replace(antes, f"'{usuario}'@'%'").replace("Bremfold.", f"`{BASE}`.")
            bloco = bloco.replace("'<senha>'", "'x'")
            raiz(f"DROP USER IF EXISTS '{usuario}'@'%';\n{bloco}")

    @classmethod
    def tearDownClass(cls):
        raiz(f"DROP USER IF EXISTS '{LOCAL}'@'%';\nDROP USER IF EXISTS '{LOJA}'@'%';\n"
             f"DROP DATABASE IF EXISTS `{BASE}`;")

    def confere(self, usuario: str, sql: str, aceito: bool):
        r = como(usuario, sql)
        if aceito:
            self.assertEqual(r.returncode, 0, f"{usuario}: {sql}: {r.stderr}")
        else:
            self.assertNotEqual(r.returncode, 0, f"{usuario}: {sql} was accepted")
            self.assertIn("denied", r.stderr, f"{usuario}: {sql}")

    def test_a_conta_local_le_tudo_e_grava_so_o_que_a_secao_lista(self):
        casos = [
            ("SELECT COUNT(*) FROM sis_Usuarios", True),
            ("SELECT COUNT(*) FROM est_Movimentacoes", True),
            ("UPDATE sis_Parametros SET Data_Ultimo_Backup = NOW()", True),
            ("DELETE FROM sis_Fila_Replicacao WHERE Id_Fila_Replicacao = -1", True),
            ("DELETE FROM sis_Locks WHERE 1 = 0", True),
            ("UPDATE sis_Usuarios SET Bloqueado = 0 WHERE 1 = 0", False),
            ("DELETE FROM est_Produtos WHERE 1 = 0", False),
            ("CREATE TABLE t_nova (x INT)", False),
        ]
        for sql, aceito in casos:
            with self.subTest(sql=sql):
                self.confere(LOCAL, sql, aceito)

    def test_a_conta_da_loja_alcanca_so_as_tabelas_replicadas(self):
        casos = [
            ("SELECT COUNT(*) FROM est_Produtos", True),
            ("DELETE FROM est_Codigos_Barras WHERE 1 = 0", True),
            ("UPDATE fis_Tributacoes SET NCM = NCM WHERE 1 = 0", True),
            ("DELETE FROM est_Produtos WHERE 1 = 0", False),
            ("UPDATE est_Custos_Produtos SET Id_Produto = Id_Produto WHERE 1 = 0", False),
            ("SELECT COUNT(*) FROM sis_Usuarios", False),
            ("SELECT COUNT(*) FROM sis_Parametros", False),
        ]
        for sql, aceito in casos:
            with self.subTest(sql=sql):
                self.confere(LOJA, sql, aceito)


if __name__ == "__main__":
    for nome in ("TEST_DB_HOST", "TEST_DB_PORT", "TEST_DB_ROOT_CMD"):
        if not os.environ.get(nome):
            print(f"{nome} is not set (run through ./test)")
            sys.exit(1)
    unittest.main()
