// Every entry that turns a note's bytes into text gives one answer: the table crosses each entry
// with each shape a note is written in (its encoding, what stands before its root, what follows
// it), and every entry gives the same note text, which verifies, or every entry that can refuse
// refuses with the same cause. A new entry or a new shape is one line below.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/services/comum/arquivo_xml.h"
#include "app/services/comum/xml_autorizado.h"
#include "app/services/emissor/emissor_ibira.h"
#include "core/data/local_db.h"
#include "fakes/codificado.h"
#include "fakes/error_message.h"
#include "fakes/process.h"
#include "nfe/model/proc_nfe.h"
#include "nfe/xml/codificacao.h"
#include "nfe/xml/documentos_do_texto.h"
#include "nfe/xml/xml_exception.h"
#include "nfe/xml/xml_text.h"
#include "platform/files.h"
#include "platform/text.h"
#include "sefaz/componente_support.h"
#include "sefaz/security_support.h"

namespace {

const std::string kDecl(nfe::xml::kDeclaracaoUTF8);

// What an entry made of a note's bytes: the note's text (UTF-8 behind the UTF-8 declaration),
// or why it refused them.
struct TLeitura {
    std::optional<std::string> texto;
    std::string recusa;
};

// The note's access key, from its infNFe Id.
std::string ChaveDe(const std::string& nfe) {
    const std::size_t id = nfe.find("Id=\"NFe") + 7;
    return nfe.substr(id, 44);
}

// The note in its nfeProc envelope with the authority's protocol of its key.
std::string NfeProc(const std::string& nfe, const std::string& chave) {
    return "<nfeProc versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">" + nfe +
           "<protNFe versao=\"4.00\"><infProt Id=\"ID135240000000123\"><tpAmb>2</tpAmb><verAplic>SP_NFE_PL_009_V4"
           "</verAplic><chNFe>" + chave + "</chNFe><dhRecbto>2024-05-20T10:15:31-03:00</dhRecbto><nProt>"
           "135240000000123</nProt><digVal>x1qqSJlo6GsBaI7zp6dlNhu3pz8=</digVal><cStat>100</cStat><xMotivo>"
           "Autorizado o uso da NF-e</xMotivo></infProt></protNFe></nfeProc>";
}

// A component as the program sets one up.
std::unique_ptr<TIbiraNFe> Componente() { return comptest::NovoComponente(); }

TLeitura DaColecao(TNotasFiscais& notas, const std::function<void()>& carregar) {
    TLeitura l;
    try {
        carregar();
        if (notas.Count() != 1) return {{}, "notas lidas: " + std::to_string(notas.Count())};
        l.texto = notas.Items(0).XMLOriginal();
    } catch (const std::exception& e) {
        l.recusa = e.what();
    }
    return l;
}

// The refusal of a file's content names the file in front of the text's reason.
std::string SemArquivo(const std::string& recusa, const std::string& arquivo) {
    const std::string frente = nfe::xml::ArquivoNaoLidoComoXml(arquivo, "");
    return plat::StartsWith(recusa, frente) ? recusa.substr(frente.size()) : "(sem o arquivo) " + recusa;
}

// Where the entries read: a scratch folder for the note's files, a program folder over a SQLite
// local database, the program's emitter adapter, and the note's key.
struct TContexto {
    TContexto(std::string p, std::string c) : pasta(std::move(p)), chave(std::move(c)) {}

    std::string pasta;
    testing_app::LocalDb db;  // (the program folder the adapter reads its configuration from)
    TZarpelComponentsEmissorIbira emissor;
    std::string chave;

    std::string Arquivo(const std::string& bytes, const std::string& nome = "nota.xml") const {
        plat::WriteFileAtomic(pasta + nome, bytes);
        return pasta + nome;
    }
    // The bytes stored as the note's content in the local base, and read back as the steps read it.
    std::string DoBanco(const std::string& bytes) const {
        const auto dao = db.Factory()->IdEmpresa("6f1c2a9e-3b4d-4e5f-8a7b-9c0d1e2f3a4b");
        dao->NotaEletronicaContent()->Salvar(TZarpelModeloNotaEletronica(), chave, bytes);
        return dao->NotaEletronica()->XmlContent(chave);
    }
};

// A step's reading of a note's XML as the emitter adapter holds it (the consult and the send
// use that note), its refusal without the file it names.
TLeitura DoEmissor(TZarpelComponentsEmissorIbira& emissor, const app::servicos::TXmlDaNota& lido) {
    TLeitura l;
    try {
        emissor.CarregarNota(lido.xml, lido.arquivo);
        l.texto = emissor.XmlDaNotaCarregada();
    } catch (const std::exception& e) {
        l.recusa = lido.arquivo.empty() ? e.what() : SemArquivo(e.what(), lido.arquivo);
    }
    return l;
}

// Step 3's taking of a note: an authorised one goes up to the cloud as read here; another is
// consulted at the authority through the emitter adapter, which reads it. Every note of the
// table is authorised: one that reads but is not seen so is a disagreement too.
TLeitura DoPasso3(TContexto& c, const app::servicos::TXmlDaNota& lido) {
    if (!app::servicos::XmlAutorizado(lido.xml, c.chave)) {
        TLeitura l = DoEmissor(c.emissor, lido);
        if (l.texto)
            return {{}, "lida, mas não vista como autorizada: " +
                            app::servicos::MotivoXmlNaoAutorizado(lido.xml, c.chave)};
        return l;
    }
    TLeitura l;
    try {
        l.texto = app::servicos::TextoDaNota(lido);
    } catch (const std::exception& e) {
        l.recusa = SemArquivo(e.what(), lido.arquivo);
    }
    return l;
}

struct TEntrada {
    const char* nome;
    // whether it refuses what it cannot read (the setter and the converter take any text)
    bool recusa;
    std::function<TLeitura(const std::string& bytes, TContexto& c)> ler;
};

const std::vector<TEntrada>& Entradas() {
    static const std::vector<TEntrada> entradas = {
        {"TNotasFiscais::LoadFromString", true,
         [](const std::string& bytes, TContexto&) {
             auto nfe = Componente();
             return DaColecao(nfe->NotasFiscais(), [&] { nfe->NotasFiscais().LoadFromString(bytes); });
         }},
        {"TNotasFiscais::LoadFromFile", true,
         [](const std::string& bytes, TContexto& c) {
             const std::string arquivo = c.Arquivo(bytes);
             auto nfe = Componente();
             TLeitura l = DaColecao(nfe->NotasFiscais(), [&] { nfe->NotasFiscais().LoadFromFile(arquivo); });
             if (!l.recusa.empty()) l.recusa = SemArquivo(l.recusa, arquivo);
             return l;
         }},
        {"NotaFiscal::LerXML", true,
         [](const std::string& bytes, TContexto&) {
             auto nfe = Componente();
             NotaFiscal& n = nfe->NotasFiscais().Add();
             TLeitura l;
             try {
                 n.LerXML(bytes);
                 l.texto = n.XMLOriginal();
             } catch (const std::exception& e) {
                 l.recusa = e.what();
             }
             return l;
         }},
        {"NotaFiscal::XMLOriginal", false,
         [](const std::string& bytes, TContexto&) {
             auto nfe = Componente();
             NotaFiscal& n = nfe->NotasFiscais().Add();
             n.XMLOriginal(bytes);
             return TLeitura{n.XMLOriginal(), {}};
         }},
        {"ConverterXmlParaUTF8", false,
         [](const std::string& bytes, TContexto&) { return TLeitura{ConverterXmlParaUTF8(bytes), {}}; }},
        {"TextoUtf8DoDocumento", true,
         [](const std::string& bytes, TContexto&) {
             TLeitura l;
             try {
                 l.texto = nfe::xml::TextoUtf8DoDocumento(bytes);
             } catch (const EIbiraXmlException& e) {
                 l.recusa = e.what();
             }
             return l;
         }},
        // the envelope built from the note's file: its NFe element is what the others read
        {"TProcNFe (o arquivo da nota)", true,
         [](const std::string& bytes, TContexto& c) {
             const std::string arquivo = c.Arquivo(bytes);
             TProcNFe envelope;
             envelope.PathNFe(arquivo).nProt("135240000000123").Versao("4.00");
             TLeitura l;
             try {
                 if (envelope.GerarXML())
                     l.texto = comptest::ElementoNFe(envelope.Gerador().ArquivoFormatoXML);
                 else
                     l.recusa = "alertas: " + envelope.Gerador().ListaDeAlertas.front();
             } catch (const EIbiraXmlException& e) {
                 l.recusa = SemArquivo(e.what(), arquivo);
             }
             return l;
         }},
        // the steps: step 1 reads the note's contingency file (then its sending file), step 3 its
        // sending file, both when the local base holds nothing; the base's stored text otherwise
        {"passo 1: o arquivo de contingência", true,
         [](const std::string& bytes, TContexto& c) {
             return DoEmissor(c.emissor, app::servicos::XmlDaNota("", {c.Arquivo(bytes), c.pasta + "envio.xml"}));
         }},
        {"passo 3: o arquivo de envio", true,
         [](const std::string& bytes, TContexto& c) {
             return DoPasso3(c, app::servicos::XmlDaNota("", {c.Arquivo(bytes, "envio.xml")}));
         }},
        {"passo 1: o XML do banco local", true,
         [](const std::string& bytes, TContexto& c) {
             return DoEmissor(c.emissor, app::servicos::XmlDaNota(c.DoBanco(bytes), {c.pasta + "ausente.xml"}));
         }},
        {"passo 3: o XML do banco local", true,
         [](const std::string& bytes, TContexto& c) {
             return DoPasso3(c, app::servicos::XmlDaNota(c.DoBanco(bytes), {c.pasta + "ausente.xml"}));
         }},
    };
    return entradas;
}

// How a shape writes the note: its encoding, from the note's text in UTF-8 (a declaration that
// names the encoding first, unless the shape writes none).
struct TCodificacao {
    const char* nome;
    std::function<std::string(const std::string& utf8)> escrever;
    std::string declaracao;  // the one the shape writes, in UTF-8; empty: none
    // the encoding the characters of what stands around the root are written in (for "before"
    // and "after" pieces written as the note's file has them)
    const char* emQue;
    std::string recusa = {};  // the cause every entry that refuses gives; empty: read
    // the same where no byte-order mark stands in front (nothing else tells the encoding)
    std::string recusaSemMarca = {};
};

std::string Declarada(const std::string& nome) { return "<?xml version=\"1.0\" encoding=\"" + nome + "\"?>"; }

const std::vector<TCodificacao>& Codificacoes() {
    using fakes::Codificado;
    static const std::vector<TCodificacao> lista = {
        {"UTF-8", [](const std::string& t) { return t; }, Declarada("UTF-8"), "UTF-8"},
        {"ISO-8859-1", [](const std::string& t) { return Codificado(t, "ISO-8859-1"); }, Declarada("ISO-8859-1"),
         "ISO-8859-1"},
        {"Windows-1252", [](const std::string& t) { return Codificado(t, "WINDOWS-1252"); },
         Declarada("windows-1252"), "WINDOWS-1252"},
        {"UTF-16 LE com marca", [](const std::string& t) { return "\xFF\xFE" + Codificado(t, "UTF-16LE"); },
         Declarada("UTF-16"), "UTF-16LE"},
        {"UTF-16 LE sem marca", [](const std::string& t) { return Codificado(t, "UTF-16LE"); }, Declarada("UTF-16"),
         "UTF-16LE"},
        {"UTF-16 BE com marca", [](const std::string& t) { return "\xFE\xFF" + Codificado(t, "UTF-16BE"); },
         Declarada("UTF-16"), "UTF-16BE"},
        // (its first bytes tell nothing: read a byte a character, its NULs are no XML)
        {"UTF-16 BE sem marca nem declaração", [](const std::string& t) { return Codificado(t, "UTF-16BE"); }, "",
         "UTF-16BE", "",
         "O XML contém um caractere que o XML não permite (um caractere de controle, uma referência &#...; a um "
         "deles, ou um byte que não é da codificação do texto) (libxml2: Char 0x0 out of allowed range)"},
        {"um rótulo utf-16 sobre UTF-8", [](const std::string& t) { return t; }, Declarada("utf-16"), "UTF-8"},
        {"um rótulo utf-16 sobre Latin-1", [](const std::string& t) { return Codificado(t, "ISO-8859-1"); },
         Declarada("utf-16"), "ISO-8859-1"},
        {"um rótulo UTF-8 sobre Latin-1", [](const std::string& t) { return Codificado(t, "ISO-8859-1"); },
         Declarada("UTF-8"), "ISO-8859-1"},
        // refused by every entry that refuses
        {"UTF-16 que declara ISO-8859-1", [](const std::string& t) { return "\xFF\xFE" + Codificado(t, "UTF-16LE"); },
         Declarada("ISO-8859-1"), "UTF-16LE", nfe::xml::Utf16QueDeclaraOutra("ISO-8859-1")},
        {"US-ASCII com um byte além dele", [](const std::string& t) { return Codificado(t, "ISO-8859-1"); },
         Declarada("US-ASCII"), "ISO-8859-1", nfe::xml::kBytesForaDaCodificacao},
    };
    return lista;
}

// What stands before the root (after the declaration, or, the mark, before everything) and
// what follows it. `noTexto`: what of it the note's text keeps (a comment before the root is
// the document's own).
struct TPeca {
    const char* nome;
    std::string utf8;
    // written as raw bytes whatever the note's encoding (what another program appends), not in it
    bool emBytes = false;
    bool marca = false;  // the encoding's byte-order mark, put first
    std::string noTexto = {};
};

const std::vector<TPeca>& Antes() {
    static const std::vector<TPeca> lista = {
        {"nada", ""},
        {"brancos", "  \t "},
        {"quebras de linha", "\r\n\r\n"},
        {"uma marca de ordem dos bytes", "", false, true},
        {"um comentário", "<!-- emitida às 10h -->", false, false, "<!-- emitida às 10h -->"},
    };
    return lista;
}

const std::vector<TPeca>& Depois() {
    static const std::vector<TPeca> lista = {
        {"nada", ""},
        {"quebras de linha", "\r\n"},
        {"um comentário em ASCII", "<!-- gravado pelo PDV -->"},
        {"um comentário em Latin-1", "\r\n<!-- gravado às 10h -->", true},
        {"uma instrução", "<?pdv versao=\"3.1\"?>"},
        {"uma linha de registro", "\r\n2024-05-20 10:15:32 [INFO] nota gravada em disco\r\n", true},
    };
    return lista;
}

// The byte-order mark of an encoding, as the shape writes it.
std::string Marca(const std::string& em) {
    if (em == "UTF-16LE") return "\xFF\xFE";
    if (em == "UTF-16BE") return "\xFE\xFF";
    return "\xEF\xBB\xBF";
}

}  // namespace

TEST(LeituraDasNotas, EveryEntryGivesTheSameNoteOrTheSameRefusalWhateverItsShape) {
    const std::string nome = "EMPRESA AÇÚCAR ÉÔÃ LTDA";
    std::string nota = sectest::Trocado(comptest::NotaComNumero(7), "<xNome>EMPRESA TESTE LTDA</xNome>",
                                        "<xNome>" + nome + "</xNome>");
    const std::string nfe = comptest::ElementoNFe(sectest::AssinadaPeloXmlsec(kDecl + nota));
    TContexto contexto(fakes::NewScratchFolder("leituradasnotas"), ChaveDe(nfe));
    // the authorised note, as step 3 uploads it without asking the authority
    const std::string nfeProc = NfeProc(nfe, contexto.chave);
    std::map<std::string, bool> verificadas;  // each text the entries gave, checked by xmlsec1 once
    for (const TCodificacao& cod : Codificacoes()) {
        for (const TPeca& antes : Antes()) {
            for (const TPeca& depois : Depois()) {
                const std::string forma = std::string(cod.nome) + ", antes: " + antes.nome + ", depois: " + depois.nome;
                SCOPED_TRACE(forma);
                const bool comMarca = antes.marca && std::string(cod.nome).find("com marca") == std::string::npos;
                const std::string recusa =
                    !comMarca && std::string(cod.nome).find("com marca") == std::string::npos && cod.recusa.empty()
                        ? cod.recusaSemMarca
                        : cod.recusa;
                std::string bytes =
                    (comMarca ? Marca(cod.emQue) : "") + cod.escrever(cod.declaracao + antes.utf8 + nfeProc);
                bytes += depois.emBytes ? fakes::Codificado(depois.utf8, "ISO-8859-1") : cod.escrever(depois.utf8);
                const std::string esperado = kDecl + antes.noTexto + nfeProc;
                std::optional<std::string> primeiro;
                for (const TEntrada& e : Entradas()) {
                    SCOPED_TRACE(e.nome);
                    const TLeitura l = e.ler(bytes, contexto);
                    if (!recusa.empty()) {
                        if (e.recusa) EXPECT_EQ(l.recusa, recusa);
                        continue;
                    }
                    if (!l.texto) {
                        ADD_FAILURE() << "refused: " << l.recusa;
                        continue;
                    }
                    EXPECT_TRUE(plat::IsValidUtf8(*l.texto));
                    if (plat::StartsWith(e.nome, "TProcNFe"))
                        EXPECT_EQ(*l.texto, nfe);
                    else
                        EXPECT_EQ(*l.texto, esperado);
                }
                if (!recusa.empty() || verificadas.count(esperado)) continue;
                std::string saida;
                verificadas[esperado] = comptest::XmlsecVerifica(esperado, &saida);
                EXPECT_TRUE(verificadas[esperado]) << saida;
            }
        }
    }
    EXPECT_EQ(verificadas.size(), 2u);  // with and without the comment before the root
}
