/*
 * Checks a read note against its own XML, element by element. Conferir walks an element's
 * attributes and child elements and finds each one's layout row with Linha. Simple rows are
 * compared through Confere. Groups and lists recurse into the member object that the row's
 * accessors return. Every finding goes into one shared TConferencia: mismatches, tags with no row,
 * rows with no getter, and a count of compared values. ConferirNota finds the NFe element, either
 * as the root or as a child of an envelope, and the protNFe beside it, and checks both with the
 * note's version.
 */
#include "nfe/reader/conferencia.h"

#include <cmath>
#include <map>

#include "nfe/model/layout_generated.h"
#include "platform/datetime.h"
#include "platform/text.h"

namespace testing_nfe {

using namespace nfe::leiaute;

namespace {

// The text is trimmed before parsing; false when it is not a number.
bool Numero(const std::string& t, double& v) { return plat::TryStrToFloat(plat::Trim(t), v); }

// Text that does not parse, and any kind not listed here, gives NaN, and NaN compares unequal to
// everything.
double ValorNumerico(const TValor& v) {
    switch (v.tipo) {
        case TValor::Fixo: return v.fixo.ToDouble();
        case TValor::Real: return v.real;
        case TValor::Inteiro: return static_cast<double>(v.inteiro);
        case TValor::Texto: {
            double d = 0;
            return Numero(v.texto, d) ? d : NAN;
        }
        default: return NAN;
    }
}

// The model's value as it appears in a divergence message: text is quoted, and a code shows its
// number plus any text kept for it.
std::string Mostrar(const TValor& v) {
    switch (v.tipo) {
        case TValor::Texto: return "'" + v.texto + "'";
        case TValor::Inteiro: return std::to_string(v.inteiro);
        case TValor::Fixo: return v.fixo.ToString();
        case TValor::Real: return std::to_string(v.real);
        case TValor::Codigo: return "codigo " + std::to_string(v.inteiro) + (v.texto.empty() ? "" : " '" + v.texto + "'");
        default: return "vazio";
    }
}

// The model's value of one simple row as the document's text should read.
bool Confere(const TCampo& c, const std::string& texto, const void* obj, std::string& visto) {
    const TValor v = c.obter(obj);
    visto = Mostrar(v);
    double esperado = 0;
    switch (c.formato) {
        case TFormato::Inteiro:
        case TFormato::CodigoInteiro: {
            // A code kept as unknown text is compared exactly as it was written, not through the
            // table.
            if (c.formato == TFormato::CodigoInteiro && !v.texto.empty()) return v.texto == texto;
            if (!Numero(texto, esperado)) return false;
            double modelo = ValorNumerico(v);
            if (c.formato == TFormato::CodigoInteiro) {
                // The table's written form becomes the shown value, and its number replaces the
                // model's number. If it does not parse, modelo keeps the value from ValorNumerico.
                visto = c.conversao->escrever(static_cast<int>(v.inteiro));
                Numero(visto, modelo);
            }
            if (c.tag == "cNF" && esperado == 0) return modelo == -2;  // the model's mark of a real zero
            return modelo == esperado;
        }
        case TFormato::Dec2: case TFormato::Dec3: case TFormato::Dec4: case TFormato::Dec10:
        case TFormato::Pct: case TFormato::Pct2: case TFormato::Unitario: {
            if (!Numero(texto, esperado)) return false;
            const double modelo = ValorNumerico(v);
            // The tolerance is relative. For an expected 1234.56 the bound is about 1.23e-6; for
            // values below 1 it is an absolute 1e-9.
            return std::fabs(modelo - esperado) <= 1e-9 * std::max(1.0, std::fabs(esperado));
        }
        case TFormato::Data:
            visto = plat::FormatDateTime("yyyy-mm-dd", v.real);
            return visto == texto;
        case TFormato::Hora:
            visto = plat::FormatDateTime("hh:nn:ss", v.real);
            return visto == texto;
        case TFormato::DataHoraLocal:
            visto = plat::FormatDateTime("yyyy-mm-dd'T'hh:nn:ss", v.real);
            return visto == texto;
        case TFormato::DataHora: {
            // The row's own offset is appended when it has one. A trailing Z in the text is read
            // as +00:00, so "…16:00:00Z" matches a model holding "+00:00".
            visto = plat::FormatDateTime("yyyy-mm-dd'T'hh:nn:ss", v.real) + (c.obterFuso ? c.obterFuso(obj) : "");
            std::string t = texto;
            if (!t.empty() && t.back() == 'Z') t = t.substr(0, t.size() - 1) + "+00:00";
            return visto == t;
        }
        case TFormato::AnoMes:
            visto = plat::FormatDateTime("yyyy-mm", v.real);
            return visto == texto;
        case TFormato::Codigo:
            if (!v.texto.empty()) return v.texto == texto;
            visto = c.conversao->escrever(static_cast<int>(v.inteiro));
            return visto == texto;
        case TFormato::Digitos:
            // Only the text's digits are compared, so a formatted value still matches the digits
            // kept.
            return v.texto == plat::OnlyDigits(texto);
        default:
            // Integers are compared as numbers, so "007" matches 7; anything else must match the
            // text exactly.
            if (v.tipo == TValor::Inteiro) return Numero(texto, esperado) && esperado == static_cast<double>(v.inteiro);
            return v.texto == texto;
    }
}

// The row of `grupo` for a tag (an attribute as "@name"): the one the version reads, else
// any of that tag.
const TCampo* Linha(const TGrupo& grupo, std::string_view tag, double versao, bool atributo = false) {
    // Rows of the other kind (attribute against element) and the structural rows are skipped. The
    // first row whose reading range holds the version wins; otherwise the first row with the tag
    // is used, so a tag from another version still finds a row.
    const TCampo* qualquer = nullptr;
    for (const TCampo& c : grupo.campos) {
        if (c.tag != tag || (c.linha == TLinha::Atributo) != atributo || c.linha == TLinha::Sequencia ||
            c.linha == TLinha::Escolha || c.linha == TLinha::Fim)
            continue;
        if (c.leitura.Contem(versao)) return &c;
        if (!qualquer) qualquer = &c;
    }
    return qualquer;
}

}  // namespace

void Conferir(const TIbiraXmlNode& no, const TGrupo& grupo, const void* obj, double versao, TConferencia& r,
              const std::string& caminho) {
    // The group and item accessors take a non-const pointer.
    void* objeto = const_cast<void*>(obj);
    const std::string aqui = caminho + "/" + no.LocalName();
    // A row with no getter is listed in semMembro and is not counted as compared.
    auto simples = [&](const TCampo& c, const std::string& texto, const void* alvo, const std::string& onde) {
        if (!c.obter) {
            r.semMembro.push_back(onde);
            return;
        }
        ++r.conferidos;
        std::string visto;
        if (!Confere(c, texto, alvo, visto)) r.divergencias.push_back(onde + ": '" + texto + "' / " + visto);
    };
    for (int i = 0; i < no.Attributes().Count(); ++i) {
        const TIbiraXmlAttribute* a = no.Attributes().At(i);
        const TCampo* c = Linha(grupo, a->Name(), versao, true);
        if (!c) r.semLinha.push_back(aqui + "/@" + a->Name());
        else simples(*c, plat::Trim(a->Content()), obj, aqui + "/@" + a->Name());
    }
    // Counts, per row, how many elements of that row came before. k is therefore the zero-based
    // item index: the third det gives k=2 and is checked against item 2.
    std::map<const TCampo*, int> ocorrencias;
    for (const TIbiraXmlNode* filho : no.Childrens()) {
        if (filho->NodeType() != TIbiraXmlNodeType::ntElement) continue;
        const std::string tag = filho->LocalName();
        const std::string onde = aqui + "/" + tag;
        const TCampo* c = Linha(grupo, tag, versao);
        if (!c) {
            r.semLinha.push_back(onde);
            continue;
        }
        const int k = ocorrencias[c]++;
        switch (c->linha) {
            case TLinha::Elemento:
            case TLinha::Atributo:
                simples(*c, plat::Trim(filho->Content()), obj, onde);
                break;
            case TLinha::Grupo:
                // Passing aqui makes nested paths build up, as in /NFe/infNFe/ide.
                if (c->objeto) Conferir(*filho, Grupo(c->sub), c->objeto(objeto), versao, r, aqui);
                else r.semMembro.push_back(onde);
                break;
            case TLinha::Lista:
                // If the document has more items than the model read, each extra item is a
                // divergence, numbered from 1.
                if (c->contar && k < c->contar(obj)) Conferir(*filho, Grupo(c->sub), c->item(objeto, k), versao, r, aqui);
                else r.divergencias.push_back(onde + ": item " + std::to_string(k + 1) + " não lido");
                break;
            case TLinha::Valores:
                if (c->contar && k < c->contar(obj))
                    simples(Grupo(c->sub).campos.front(), plat::Trim(filho->Content()), c->item(objeto, k), onde);
                else r.divergencias.push_back(onde + ": item " + std::to_string(k + 1) + " não lido");
                break;
            default:
                r.semMembro.push_back(onde);  // Externo: read by its own rule
                break;
        }
    }
}

TConferencia ConferirNota(const std::string& xml, const nfe::nota::TNFe& nfe) {
    TIbiraXmlDocument doc;
    doc.LoadFromXml(xml);
    const TIbiraXmlNode* raiz = doc.Root();
    // If NFe is neither the root nor a direct child of it, no part of the note is compared.
    const TIbiraXmlNode* nota = raiz->LocalName() == "NFe" ? raiz : raiz->Childrens().Find("NFe");
    TConferencia r;
    if (nota) Conferir(*nota, Grupo(G::NFe), &nfe, nfe.infNFe.Versao, r);
    // The protocol is looked for only among the root's children, so a bare NFe root has no
    // protocol to check.
    if (const TIbiraXmlNode* prot = raiz->Childrens().Find("protNFe"))
        Conferir(*prot, Grupo(G::protNFe), &nfe.procNFe, nfe.infNFe.Versao, r);
    return r;
}

}  // namespace testing_nfe
