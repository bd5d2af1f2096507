#!/usr/bin/python3
"""scripts/check-layers.py run on small trees of its own: an include that keeps the layer order
passes, and each one that breaks it fails, naming the file, the line and the include."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "check-layers.py"

# One file of each room, so that every include below names a file that exists.
TREE = [
    "platform/core/DateTime.h", "platform/db/Query.h", "platform/loop/Clock.h", "platform/net/TcpClient.h",
    "platform/ini/IniFile.h", "platform/rest/ServerEvents.h", "platform/report/Report.h", "util/UtilQv.h",
    "util/ui/UtilQv_UI.h", "service/Balanca_DM.h", "ecommerce/QvMagento_Module.h",
    "exports/Modulo_Exportacao.h", "app/Configuracao.h", "app/jobs/Job_Host.h", "app/Main.h",
]


def run(files: dict[str, str]) -> subprocess.CompletedProcess:
    with tempfile.TemporaryDirectory() as src:
        for name in TREE:
            (Path(src) / name).parent.mkdir(parents=True, exist_ok=True)
            (Path(src) / name).write_text("#pragma once\n")
        for name, text in files.items():
            (Path(src) / name).parent.mkdir(parents=True, exist_ok=True)
            (Path(src) / name).write_text(text)
        return subprocess.run([sys.executable, str(SCRIPT), src], capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def test_includes_down_the_order_pass(self) -> None:
        kept = {
            "platform/db/Query.cpp": '#include "platform/db/Query.h"\n#include "platform/core/DateTime.h"\n',
            "platform/rest/Pooler.cpp": '#include "platform/db/Query.h"\n',
            "platform/report/Layout.cpp": '#include "platform/loop/Clock.h"\n#include "platform/db/Query.h"\n',
            "util/UtilQv.cpp": '#include "UtilQv.h"\n#include "platform/net/TcpClient.h"\n',
            "util/ui/Nota.cpp": '#include "util/UtilQv.h"\n',
            "service/Modulo.cpp": '#include "util/ui/UtilQv_UI.h"\n#include "platform/report/Report.h"\n',
            "ecommerce/Loja.cpp": '#include <util/UtilQv.h>\n#include <vector>\n#include "curl/curl.h"\n',
            "app/jobs/Passo.cpp": '#include "app/Configuracao.h"\n#include "exports/Modulo_Exportacao.h"\n',
            "app/Main.cpp": '#include "app/jobs/Job_Host.h"\n#include "service/Balanca_DM.h"\n',
            "app/tools/senha.cpp": '#include "app/Configuracao.h"\n',
            "exports/Comentado.cpp": '// #include "app/Main.h"\n',
        }
        result = run(kept)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_include_against_the_order_fails_by_name(self) -> None:
        broken = [
            ("util/Globais.cpp", '#include "app/Main.h"', "util may not include app"),
            ("util/Globais.cpp", '#include "../app/Main.h"', "util may not include app"),
            ("util/Globais.cpp", '#include "util/ui/UtilQv_UI.h"', "util may not include util/ui"),
            ("platform/core/Text.cpp", '#include "platform/db/Query.h"', "platform/core may not include platform/db"),
            ("platform/db/Pool.cpp", '#include "platform/loop/Clock.h"', "platform/db may not include platform/loop"),
            ("platform/rest/Http.cpp", '#include "platform/report/Report.h"',
             "platform/rest may not include platform/report"),
            ("platform/net/Ftp.cpp", '#include "util/UtilQv.h"', "platform/net may not include util"),
            ("service/Impressao.cpp", '#include "ecommerce/QvMagento_Module.h"',
             "service may not include ecommerce"),
            ("ecommerce/Loja.cpp", '  #  include <exports/Modulo_Exportacao.h>', "ecommerce may not include exports"),
            ("exports/Modulo.cpp", '#include "service/Balanca_DM.h"', "exports may not include service"),
            ("exports/Modulo.cpp", '#include "app/jobs/Job_Host.h"', "exports may not include app/jobs"),
            ("app/jobs/Passo.cpp", '#include "app/Main.h"', "app/jobs may not include app"),
            ("app/Configuracao.cpp", '#include "app/jobs/Job_Host.h"', "app/configuracao may not include app/jobs"),
            ("app/tools/senha.cpp", '#include "app/Main.h"', "app/tools may not include app"),
        ]
        for name, include, why in broken:
            with self.subTest(name=name, include=include):
                result = run({name: "#pragma once\n\n" + include + "\n"})
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"src/{name}:3: {include.strip()}: {why}", result.stderr)

    def test_a_folder_outside_the_order_fails(self) -> None:
        result = run({"platform/ui/Botao.h": "#pragma once\n"})
        self.assertEqual(result.returncode, 1)
        self.assertIn("src/platform/ui/Botao.h: its folder has no place in the layer order", result.stderr)


if __name__ == "__main__":
    unittest.main()
