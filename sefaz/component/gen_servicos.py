#!/usr/bin/env python3
"""Builds the services table that the emitter component carries (INI text).

Inputs: the authorities' published addresses (endpoints.tsv: model, authority,
environment, service, version, WSDL operation, SOAP method, address) and the NFC-e consult
pages printed on the receipt (nfce-consult-pages.tsv: model, state, environment, address).
The structure around them is fixed here: the sections of every state and shared server,
the redirects of the states that use another authority's servers ("Usar"), and the
namespace and action sections.

Usage: gen_servicos.py endpoints.tsv nfce-consult-pages.tsv output.ini
"""
import sys

ESTADOS = ["AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
           "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"]
MODELOS = {"55": "NFe", "65": "NFCe"}
SERVIDORES = {"NFe": ["SVRS", "SVAN", "SVC-AN", "SVC-RS", "AN"], "NFCe": ["SVRS", "SVAN"]}
AMBIENTES = ["P", "H"]

# States served by a shared server, per model (the same for both environments).
REDIRECIONAMENTOS = {
    "NFe": {
        "SVRS": ["AC", "AL", "AP", "CE", "DF", "ES", "PA", "PB", "PI", "RJ", "RN", "RO", "RR",
                 "SC", "SE", "TO"],
        "SVAN": ["MA"],
    },
    "NFCe": {
        "SVRS": ["AC", "AL", "AP", "BA", "CE", "DF", "ES", "MA", "PA", "PB", "PE", "PI", "RJ",
                 "RN", "RO", "RR", "SC", "SE", "TO"],
    },
}

# Sections that name an action section of their own.
ACOES = {"NFe_BA_P": "SOAP_V4_BA", "NFe_BA_H": "SOAP_V4_BA"}

# The published service names -> the table's keys (the one place where they are mapped).
CHAVES = {
    "NfeAutorizacao": "NfeAutorizacao",
    "NfeRetAutorizacao": "NFeRetAutorizacao",
    "NfeConsultaProtocolo": "NfeConsultaProtocolo",
    "NfeInutilizacao": "NfeInutilizacao",
    "NfeStatusServico": "NfeStatusServico",
    "NfeConsultaCadastro": "NfeConsultaCadastro",
    "RecepcaoEvento": "RecepcaoEvento",
    "NfeDistribuicaoDFe": "NFeDistribuicaoDFe",
    "NfeDownloadNF": "NfeDownloadNF",
    "CscNFCe": "AdministrarCSCNFCe",
    "RecepcaoEPEC": "EventoEPEC",
    "NfeConsultaQR": "URL-QRCode",
}
# Published services that no key of the table stands for; their rows are left out:
#   EPECStatusServico  status of SP's NFC-e contingency (EPEC) server: no service layout
#                      of the component uses it;
#   NfeConsultaDest    consult of the notes issued to a recipient: not a service of the
#                      table's keys.
SEM_CHAVE = {"EPECStatusServico", "NfeConsultaDest"}
# The QR-code rows are versioned by the QR layout ("200" is version 2.00).
VERSOES_QR = {"200": "2.00", "300": "3.00"}

NS = "http://www.portalfiscal.inf.br/nfe/wsdl/"
CHAVES_NS = ["NFeAutorizacao_4.00", "NFeRetAutorizacao_4.00", "NfeInutilizacao_4.00",
             "NFeConsultaProtocolo_4.00", "NFeStatusServico_4.00", "RecepcaoEvento_4.00",
             "CadConsultaCadastro_4.00"]
WSDL_V4 = ["NFeAutorizacao4", "NFeRetAutorizacao4", "NFeInutilizacao4", "NFeConsultaProtocolo4",
           "NFeStatusServico4", "NFeRecepcaoEvento4", "CadConsultaCadastro4"]
WSDL_V4_SP = ["NfeAutorizacao4", "NfeRetAutorizacao4", "NfeInutilizacao4", "NfeConsulta4",
              "NfeStatusServico4", "RecepcaoEvento4", "CadConsultaCadastro4"]
WSDL_V4_BA = ["NFeAutorizacao4", "NFeRetAutorizacao4", "NFeInutilizacao4", "NFeConsulta4",
              "NFeStatusServico4", "NFeRecepcaoEvento4", "CadConsultaCadastro4"]
SOAP_V4 = ["nfeAutorizacaoLote", "nfeRetAutorizacaoLote", "nfeInutilizacaoNF", "nfeConsultaNF",
           "nfeStatusServicoNF", "nfeRecepcaoEvento", "consultaCadastro"]
SOAP_V4_SP = SOAP_V4[:5] + ["nfeRecepcaoEventoNF", "consultaCadastro"]


def ler_tsv(caminho, colunas):
    linhas = []
    with open(caminho, encoding="ascii") as f:
        for n, linha in enumerate(f, 1):
            linha = linha.rstrip("\r\n")
            if not linha or linha.startswith("#"):
                continue
            campos = linha.split("\t")
            if len(campos) != colunas:
                sys.exit(f"{caminho}:{n}: {colunas} colunas esperadas, {len(campos)} encontradas")
            if campos[0] == "model":
                continue
            linhas.append((n, campos))
    return linhas


def secoes_de_modelo():
    nomes = []
    for modelo in ["NFe", "NFCe"]:
        for autoridade in ESTADOS + SERVIDORES[modelo]:
            for amb in AMBIENTES:
                nomes.append(f"{modelo}_{autoridade}_{amb}")
    return nomes


def main(endpoints, paginas, saida):
    chaves = {nome: [] for nome in secoes_de_modelo()}

    def acrescentar(origem, secao, chave, valor):
        if secao not in chaves:
            sys.exit(f"{origem}: seção {secao} fora da tabela")
        if any(k.upper() == chave.upper() for k, _ in chaves[secao]):
            sys.exit(f"{origem}: chave {chave} repetida em {secao}")
        chaves[secao].append((chave, valor))

    for n, (modelo, autoridade, amb, servico, versao, _wsdl, _metodo, url) in ler_tsv(endpoints, 8):
        if servico in SEM_CHAVE:
            continue
        if servico not in CHAVES:
            sys.exit(f"{endpoints}:{n}: serviço {servico} sem chave na tabela")
        secao = f"{MODELOS[modelo]}_{autoridade}_{amb}"
        chave = CHAVES[servico]
        if servico == "NfeConsultaQR":
            # The QR base does not depend on the QR layout: the bare key answers every version.
            acrescentar(f"{endpoints}:{n}", secao, chave, url)
            versao = VERSOES_QR[versao]
        acrescentar(f"{endpoints}:{n}", secao, f"{chave}_{versao}", url)

    for n, (modelo, estado, amb, url) in ler_tsv(paginas, 4):
        acrescentar(f"{paginas}:{n}", f"{MODELOS[modelo]}_{estado}_{amb}", "URL-ConsultaNFCe", url)

    saidas = []

    def secao(nome, pares):
        saidas.append(f"[{nome}]")
        saidas.extend(f"{k}={v}" for k, v in pares)
        saidas.append("")

    secao("WSDL_V4", [(k, NS + w) for k, w in zip(CHAVES_NS, WSDL_V4)])
    secao("SOAP_V4", [(k, NS + w + "/" + o) for k, w, o in zip(CHAVES_NS, WSDL_V4, SOAP_V4)])
    secao("WSDL_V4_SP", [(k, NS + w) for k, w in zip(CHAVES_NS, WSDL_V4_SP)])
    secao("SOAP_V4_SP", [(k, NS + w + "/" + o) for k, w, o in zip(CHAVES_NS, WSDL_V4_SP, SOAP_V4_SP)])
    secao("SOAP_V4_BA", [(k, NS + w + "/" + o) for k, w, o in zip(CHAVES_NS, WSDL_V4_BA, SOAP_V4_SP)])

    for modelo, comentario in [("NFe", "; NF-e (modelo 55)"), ("NFCe", "; NFC-e (modelo 65)")]:
        saidas.append(comentario)
        for nome in secoes_de_modelo():
            if not nome.startswith(modelo + "_"):
                continue
            _, autoridade, amb = nome.split("_")
            pares = []
            for servidor, estados in REDIRECIONAMENTOS[modelo].items():
                if autoridade in estados:
                    pares.append(("Usar", f"{modelo}_{servidor}_{amb}"))
            if nome in ACOES:
                pares.append(("SoapAction", ACOES[nome]))
            secao(nome, pares + chaves[nome])

    texto = "\n".join(saidas)
    texto.encode("ascii")
    with open(saida, "w", encoding="ascii", newline="\n") as f:
        f.write(texto)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
