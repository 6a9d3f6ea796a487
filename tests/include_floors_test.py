#!/usr/bin/env python3
"""Runs include_floors.py on small trees planted in a scratch folder: a tree whose includes all
run downwards passes, and each planted upward include (or Qt header below the window) makes it
fail naming the file and line.

Run with the path of include_floors.py as its argument.
"""
import pathlib
import subprocess
import sys
import tempfile

# a tree whose every include runs downwards or sideways within its floor
CLEAN = {
    "platform/text.h": '#pragma once\n#include <string>\n',
    "platform/text.cpp": '#include "platform/text.h"\n',
    "nfe/nota.h": '#include "platform/text.h"\n',
    "nfe/xml/codificacao.h": '#include "nfe/xml/inicio_do_documento.h"\n',
    "nfe/xml/inicio_do_documento.h": '#include "platform/text.h"\n',
    "nfe/xml/xml_text.cpp": '#include "nfe/xml/codificacao.h"\n#include "documentos_do_texto.h"\n',
    "nfe/xml/documentos_do_texto.h": '#include "nfe/xml/codificacao.h"\n',
    "cloudclient/client.h": '#include "platform/text.h"\n',
    "sefaz/envio.h": '#include "nfe/nota.h"\n#include "platform/text.h"\n',
    "core/components.h": '#include "cloudclient/client.h"\n#include "sefaz/envio.h"\n',
    "core/data/dao.h": '#include "core/components.h"\n#include "dao_irmao.h"\n',
    "core/data/dao_irmao.h": '#pragma once\n',
    "pos/venda.h": '#include "core/data/dao.h"\n',
    "app/controller.h": '#include "pos/venda.h"\n#include "app/version_info.h"\n',
    "app/services/passo.h": '#include "app/controller.h"\n',
    "app/ui/janela.cpp": '#include <QWidget>\n#include <QtCore/QString>\n#include "app/services/passo.h"\n'
                         '#include "app/ui/janela.h"\n',
    "app/ui/janela.h": '#pragma once\n',
    "app/main.cpp": '#include <QApplication>\n#include "app/ui/janela.h"\n',
    "tests/pos/venda_test.cpp": '#include "app/ui/janela.h"\n',
}

# (file, its text, what the failure must name)
UPWARD = [
    ("pos/importar.cpp", '#include "platform/text.h"\n#include "app/controller.h"\n', "pos/importar.cpp:2:"),
    ("core/connection.cpp", '#include "pos/venda.h"\n', "core/connection.cpp:1:"),
    ("platform/db.h", '#include <string>\n\n#include "nfe/nota.h"\n', "platform/db.h:3:"),
    ("cloudclient/tabela.cpp", '#include "sefaz/envio.h"\n', "cloudclient/tabela.cpp:1:"),
    ("nfe/leitor.cpp", '#include "cloudclient/client.h"\n', "nfe/leitor.cpp:1:"),
    ("sefaz/soap.cpp", '#include "core/components.h"\n', "sefaz/soap.cpp:1:"),
    ("app/services/outro.cpp", '#include "app/ui/janela.h"\n', "app/services/outro.cpp:1:"),
    ("core/data/fixture.h", '#include "tests/fakes/servidor.h"\n', "core/data/fixture.h:1:"),
    ("pos/vizinho.cpp", '#include "../app/controller.h"\n', "pos/vizinho.cpp:1:"),
    ("core/log.cpp", '#include <QString>\n', "core/log.cpp:1:"),
    ("app/startup.cpp", '#  include <QtWidgets/QMessageBox>\n', "app/startup.cpp:1:"),
    ("nfe/xml/codificacao.cpp", '#include "nfe/xml/codificacao.h"\n#include "nfe/xml/xml_text.h"\n',
     "nfe/xml/codificacao.cpp:2:"),
    ("nfe/xml/inicio_do_documento.cpp", '#include "codificacao.h"\n', "nfe/xml/inicio_do_documento.cpp:1:"),
]


def plant(folder, files):
    for name, text in files.items():
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def run(script, folder):
    done = subprocess.run([sys.executable, script, str(folder)], capture_output=True, text=True)
    return done.returncode, done.stdout


def main(argv):
    script = argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        clean = pathlib.Path(scratch) / "limpa"
        plant(clean, CLEAN)
        code, out = run(script, clean)
        if code != 0:
            failures.append(f"the clean tree fails:\n{out}")
        for number, (name, text, expected) in enumerate(UPWARD):
            folder = pathlib.Path(scratch) / f"caso{number}"
            plant(folder, CLEAN)
            plant(folder, {name: text})
            code, out = run(script, folder)
            if code != 1 or expected not in out or len(out.splitlines()) != 1:
                failures.append(f"{name}: exit {code}, expected one fault at {expected}, got:\n{out}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
