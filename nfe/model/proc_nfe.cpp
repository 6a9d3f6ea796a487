#include "nfe/model/proc_nfe.h"

#include "nfe/model/chave_acesso.h"
#include "nfe/model/fuso_horario.h"
#include "nfe/model/namespace_nfe.h"
#include "nfe/xml/xml_text.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

std::string LerTexto(const std::string& caminho) {
    std::string bytes = plat::ReadFileBytes(caminho);
    if (plat::StartsWith(bytes, "\xEF\xBB\xBF")) bytes.erase(0, 3);
    return plat::IsValidUtf8(bytes) ? bytes : plat::AnsiToUtf8(bytes);
}

std::string Elemento(const std::string& nome, const std::string& conteudo) {
    return "<" + nome + ">" + conteudo + "</" + nome + ">";
}

// The key of a note text: the value after Id="NFe, up to the next double quote.
std::string ChaveDaNota(std::string_view nota) {
    constexpr std::string_view marca = "Id=\"NFe";
    const auto p = nota.find(marca);
    if (p == std::string_view::npos) return {};
    const auto fim = nota.find('"', p + marca.size());
    return fim == std::string_view::npos ? std::string() : std::string(nota.substr(p + marca.size(), fim - p - marca.size()));
}

// cMsg and xMsg, the authority's message to the issuer; left out when there is none, as
// the authority itself does (an empty xMsg does not pass the layout's schema).
std::string MensagemAoContribuinte(const std::string& cMsg, const std::string& xMsg) {
    if (plat::Trim(xMsg).empty() && (plat::Trim(cMsg).empty() || plat::Trim(cMsg) == "0")) return {};
    return Elemento("cMsg", cMsg) + Elemento("xMsg", xMsg);
}

// The first element of that name in a text, its content (letter case ignored, attributes
// allowed), as the tag reader finds it.
std::string Conteudo(const std::string& texto, const std::string& nome) {
    TLeitor l;
    l.Grupo(texto);
    return l.rCampo(TIbiraTipoCampo::tcEsp, nome).AsString();
}

}  // namespace

void TProcNFe::Assign(const TProcNFe& s) {
    PathNFe_ = s.PathNFe_;
    PathRetConsReciNFe_ = s.PathRetConsReciNFe_;
    PathRetConsSitNFe_ = s.PathRetConsSitNFe_;
    tpAmb_ = s.tpAmb_;
    verAplic_ = s.verAplic_;
    chNFe_ = s.chNFe_;
    dhRecbto_ = s.dhRecbto_;
    dhRecbtoFuso_ = s.dhRecbtoFuso_;
    nProt_ = s.nProt_;
    digVal_ = s.digVal_;
    cStat_ = s.cStat_;
    xMotivo_ = s.xMotivo_;
    Versao_ = s.Versao_;
    cMsg_ = s.cMsg_;
    xMsg_ = s.xMsg_;
    XML_NFe_ = s.XML_NFe_;
    XML_prot_ = s.XML_prot_;
}

std::string TProcNFe::ProtocoloDosCampos() const {
    // the zone of the authoriser's state; a contingency authoriser ("SV...") stands for the
    // state of the key
    std::string uf = plat::UpperAscii(verAplic_.substr(0, std::min<std::size_t>(2, verAplic_.size())));
    if (uf == "SV") uf = CodUFToUF(ExtrairUFChave(chNFe_));
    const std::string id = nProt_.find("ID") != std::string::npos ? nProt_ : "ID" + nProt_;
    std::string dh = plat::FormatDateTime("yyyy-mm-dd'T'hh:nn:ss", dhRecbto_);
    if (Versao_ >= "3.10") dh += dhRecbtoFuso_.empty() ? nfe::tz::GetUTC(uf, dhRecbto_) : dhRecbtoFuso_;
    auto esc = [](const std::string& s) { return ParseTextoXml(s, false); };
    return "<protNFe versao=\"" + esc(Versao_) + "\"><infProt Id=\"" + esc(id) + "\">" +
           Elemento("tpAmb", TpAmbToStr(tpAmb_)) + Elemento("verAplic", esc(verAplic_)) +
           Elemento("chNFe", esc(chNFe_)) + Elemento("dhRecbto", dh) + Elemento("nProt", esc(nProt_)) +
           Elemento("digVal", esc(digVal_)) + Elemento("cStat", std::to_string(cStat_)) +
           Elemento("xMotivo", esc(xMotivo_)) + MensagemAoContribuinte(std::to_string(cMsg_), esc(xMsg_)) +
           "</infProt></protNFe>";
}

std::string TProcNFe::ProtocoloDoRecibo(const std::string& arquivo) {
    TGerador& g = *gerador_;
    TLeitor leitor;
    leitor.Arquivo(arquivo);
    for (int i = 1;; ++i) {
        const std::string grupo = leitor.rExtrai(1, "protNFe", "", i);
        if (grupo.empty()) break;
        // only the protocol of this note's key is taken
        if (plat::Trim(leitor.rCampo(TIbiraTipoCampo::tcStr, "chNFe").AsString()) == plat::Trim(chNFe_)) {
            const std::string numero = plat::Trim(leitor.rCampo(TIbiraTipoCampo::tcStr, "nProt").AsString());
            if (!numero.empty()) {
                nProt_ = numero;
                std::string prot = grupo;
                if (prot.find("infProt Id") == std::string::npos)
                    prot = plat::ReplaceAll(prot, "<infProt>", "<infProt Id=\"ID" + numero + "\">");
                g.ListaDeAlertas.clear();
                return prot;
            }
        }
        g.wAlerta("XR01", "PROTOCOLO/NFe", "Numero do protocolo", "Nenhum valor informado");
    }
    if (g.ListaDeAlertas.empty())
        g.wAlerta("XR01", "PROTOCOLO/NFe", "Numero do protocolo", "Nenhum valor informado");
    return {};
}

std::string TProcNFe::ProtocoloDaSituacao(const std::string& arquivo) const {
    const std::string cStat = plat::Trim(Conteudo(arquivo, "cStat"));
    const bool cancelada = cStat == "101" || cStat == "151" || cStat == "155";
    const std::string abre = cancelada ? "<infCanc" : "<infProt";
    const std::string fecha = cancelada ? "</infCanc>" : "</infProt>";
    std::string parte;
    if (const auto i = arquivo.find(abre); i != std::string::npos) {
        const auto f = arquivo.find(fecha, i);
        parte = f == std::string::npos ? arquivo.substr(i) : arquivo.substr(i, f + fecha.size() - i);
    }
    const std::string nProt = Conteudo(parte, "nProt");
    std::string prot = "<protNFe versao=\"" + Versao_ + "\"><infProt Id=\"ID" + nProt + "\">";
    prot += Elemento("tpAmb", Conteudo(arquivo, "tpAmb"));
    prot += Elemento("verAplic", Conteudo(arquivo, "verAplic"));
    prot += Elemento("chNFe", Conteudo(arquivo, "chNFe"));
    prot += Elemento("dhRecbto", Conteudo(parte, "dhRecbto"));
    prot += Elemento("nProt", nProt);
    prot += Elemento("digVal", Conteudo(arquivo, "digVal"));
    prot += Elemento("cStat", Conteudo(arquivo, "cStat"));
    prot += Elemento("xMotivo", Conteudo(arquivo, "xMotivo"));
    prot += MensagemAoContribuinte(Conteudo(arquivo, "cMsg"), Conteudo(arquivo, "xMsg"));
    return prot + "</infProt></protNFe>";
}

bool TProcNFe::GerarXML() {
    TGerador& g = *gerador_;
    g.ListaDeAlertas.clear();

    std::string nota = XML_NFe_, prot = XML_prot_;
    if (nota.empty() && prot.empty()) {
        // gathered from the files and the fields
        if (!PathNFe_.empty() && plat::FileExists(PathNFe_)) {
            nota = LerTexto(PathNFe_);
        } else {
            g.wAlerta("XR04", "NFE", "NFE", "Arquivo não encontrado");
        }
        chNFe_ = ChaveDaNota(nota);
        if (chNFe_.empty()) g.wAlerta("XR01", "ID/NFE", "Numero da chave da NFe", "Nenhum valor informado");

        const bool recibo = !PathRetConsReciNFe_.empty(), situacao = !PathRetConsSitNFe_.empty();
        if (!recibo && !situacao) {
            if (!chNFe_.empty() || !nProt_.empty())
                prot = ProtocoloDosCampos();
            else
                g.wAlerta("XR06", "RECIBO/SITUAÇÃO", "RECIBO/SITUAÇÃO", "Arquivo não encontrado");
        } else if (recibo && !situacao) {
            if (plat::FileExists(PathRetConsReciNFe_))
                prot = ProtocoloDoRecibo(LerTexto(PathRetConsReciNFe_));
            else
                g.wAlerta("XR06", "PROTOCOLO", "PROTOCOLO", "Arquivo não encontrado");
        } else if (situacao && !recibo) {
            if (plat::FileExists(PathRetConsSitNFe_))
                prot = ProtocoloDaSituacao(LerTexto(PathRetConsSitNFe_));
            else
                g.wAlerta("XR06", "SITUAÇÃO", "SITUAÇÃO", "Arquivo não encontrado");
        } else {
            g.wAlerta("XR06", "RECIBO/SITUAÇÃO", "RECIBO/SITUAÇÃO", "Informe somente um arquivo de retorno");
        }
        XML_NFe_ = nota;
        XML_prot_ = prot;
    }

    // Both pieces must be there and be what the envelope holds: the NFe element written
    // with its namespace, a protNFe, and the protocol of this very note.
    if (nota.empty()) g.wAlerta("XR01", "NFE", "NFE", "Nenhum valor informado");
    if (prot.empty()) g.wAlerta("XR01", "PROTNFE", "PROTNFE", "Nenhum valor informado");
    const auto ini = nota.find("<NFe xmlns");
    const auto fim = ini == std::string::npos ? std::string::npos : nota.find("</NFe>", ini);
    if (!nota.empty() && fim == std::string::npos) g.wAlerta("XR02", "NFE", "NFE", "Conteúdo inválido");
    if (!prot.empty() && prot.find("<protNFe") == std::string::npos)
        g.wAlerta("XR02", "PROTNFE", "PROTNFE", "Conteúdo inválido");
    if (g.ListaDeAlertas.empty()) {
        const std::string chaveNota = ChaveDaNota(nota.substr(ini, fim - ini));
        const std::string chaveProt = plat::Trim(ExtrairConteudoTag(prot, "chNFe", false, true, false));
        if (chaveNota.empty() || chaveNota != chaveProt)
            g.wAlerta("XR03", "CHNFE", "Chave de acesso",
                      "Protocolo de outra nota [" + chaveProt + "] para a chave [" + chaveNota + "]");
    }
    if (!g.ListaDeAlertas.empty()) return false;

    g.ArquivoFormatoXML.clear();
    g.wGrupo("?xml version=\"1.0\" encoding=\"UTF-8\"?", "", false);
    g.wGrupo("nfeProc versao=\"" + Versao_ + "\" xmlns=\"" + nfe::kNamespaceNFe + "\"");
    g.wTexto(nota.substr(ini, fim - ini) + "</NFe>");
    g.wTexto(prot);
    g.wGrupo("/nfeProc");
    return g.ListaDeAlertas.empty();
}
