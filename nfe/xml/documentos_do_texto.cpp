#include "nfe/xml/documentos_do_texto.h"

#include <algorithm>

#include "nfe/xml/codificacao.h"
#include "nfe/xml/fim_de_elemento.h"
#include "nfe/xml/parse_seguro.h"
#include "platform/format.h"
#include "platform/text.h"

namespace nfe::xml {

TDocumentosDoTexto::TDocumentosDoTexto(std::string_view texto, std::string_view elemento,
                                       std::vector<TTrecho>* declaracoes)
    : texto_(texto), elemento_(elemento), declaracoes_(declaracoes) {}

bool TDocumentosDoTexto::Proximo(TDocumentoDoTexto& doc) {
    falhou_ = false;
    const auto falhar = [&](std::size_t posicao, std::string motivo, const TAntesDoErro& antes, bool podeHaver) {
        falhou_ = true;
        falha_ = {posicao,       std::move(motivo), antes.semDocumento, antes.abriu,
                  antes.fechou, antes.interrompido, podeHaver};
        return false;
    };
    std::vector<TTrecho> declaracoes;
    const TInicioDoDocumento inicio = InicioDoDocumento(texto_.substr(posicao_), entreDocumentos_, forma_,
                                                        declaracoes_ ? &declaracoes : nullptr);
    if (declaracoes_)
        for (const TTrecho& d : declaracoes) declaracoes_->push_back({posicao_ + d.inicio, d.tamanho});
    if (inicio.falsaDeclaracao) return falhar(posicao_ + inicio.tamanho, kDeclaracaoMalformada, {}, false);
    posicao_ += inicio.tamanho;
    if (posicao_ >= texto_.size()) return false;

    // From here a document begins: one that cannot be read is never passed over as text that
    // holds nothing when a declaration or a mark announced it.
    const std::string_view documento = texto_.substr(posicao_);
    const TCodificacao codificacao = CodificacaoDoDocumento(inicio);
    // (a declaration that is none announces nothing: what follows it is judged as any text;
    // nor do the first bytes of what the walk jumped to over text that is no XML: binary data
    // may hold "<" and three NULs, which read as UTF-32; the end tags of the whole text are
    // looked for in every form afterwards)
    if (!codificacao.recusa.empty()) {
        if (saltou_ && inicio.formaNaoLida && !inicio.anunciado) {
            TAntesDoErro semDocumento;
            semDocumento.semDocumento = true;
            return falhar(posicao_, codificacao.recusa, semDocumento, false);
        }
        return falhar(posicao_, codificacao.recusa, {}, !codificacao.declaracaoForaDaSintaxe);
    }
    std::string lidaEm = codificacao.nome, erro;
    TAntesDoErro antes{elemento_};
    const int linha = Linha();
    std::size_t fim = FimDoPrimeiroDocumento(documento, erro, &antes, lidaEm, linha);
    if (lidaEm.empty()) {
        // Read by its bytes: UTF-8 when they are, otherwise Windows-1252, in a second pass
        // (what the parser read before it stopped tells, the byte it stopped at included).
        const std::size_t lidos = fim > 0 ? fim : std::min(documento.size(), antes.posicao + 4);
        lidaEm = CodificacaoPelosBytes(documento.substr(0, lidos));
        if (!lidaEm.empty()) fim = FimDoPrimeiroDocumento(documento, erro, &antes, lidaEm, linha);
    }
    if (fim == 0) {
        // (a "<" jumped to over text that is no XML, where no element asked about opened, is more
        // of that text: binary data, a log line's own brackets)
        antes.semDocumento = (antes.semDocumento || (saltou_ && !antes.abriu)) && !inicio.anunciado;
        return falhar(posicao_ + antes.posicao, erro, antes, inicio.anunciado);
    }
    std::string texto;
    if (!DecodificarDocumento(documento.substr(0, fim), lidaEm, texto, erro)) return falhar(posicao_, erro, {}, true);
    doc.inicio = posicao_;
    doc.fim = posicao_ + fim;
    doc.texto = std::move(texto);
    doc.codificacao = std::move(lidaEm);
    posicao_ = doc.fim;
    entreDocumentos_ = true;
    saltou_ = false;
    forma_ = inicio.forma;
    return true;
}

TElementoAdiante TDocumentosDoTexto::ElementoAdiante() const {
    const TFalhaDoTexto& f = falha_;
    if (f.fechou || (f.abriu && !f.interrompido)) return TElementoAdiante::Certo;
    if (f.abriu) return TElementoAdiante::Nenhum;  // a copy cut short: the text ends inside it
    return f.podeHaverElemento ? TElementoAdiante::Talvez : TElementoAdiante::Nenhum;
}

int TDocumentosDoTexto::Linha() {
    if (posicao_ > contadoAte_) {
        linha_ += static_cast<int>(std::count(texto_.begin() + static_cast<std::ptrdiff_t>(contadoAte_),
                                              texto_.begin() + static_cast<std::ptrdiff_t>(posicao_), '\n'));
        contadoAte_ = posicao_;
    }
    return linha_;
}

bool TDocumentosDoTexto::AvancarAteMarcacao() {
    falhou_ = false;
    const std::size_t proxima = texto_.find('<', std::max(falha_.posicao, posicao_ + 1));
    entreDocumentos_ = true;
    saltou_ = true;
    forma_ = TForma::Bytes;  // text that is no XML was read a byte a character
    posicao_ = proxima == std::string_view::npos ? texto_.size() : proxima;
    return posicao_ < texto_.size();
}

std::string TDocumentosDoTexto::Onde(std::size_t posicao) const {
    posicao = std::min(posicao, texto_.size());
    const std::string_view antes = texto_.substr(0, posicao);
    const auto linha = std::count(antes.begin(), antes.end(), '\n') + 1;
    const std::size_t quebra = antes.rfind('\n');
    const std::size_t coluna = quebra == std::string_view::npos ? posicao + 1 : posicao - quebra;
    return plat::Format("linha %d, coluna %d", static_cast<int>(linha), static_cast<int>(coluna));
}

std::size_t TPosicoesNoTexto::NoTexto(std::size_t noDocumento) {
    noDocumento = std::min(noDocumento, doc_.texto.size());
    if (doc_.codificacao.empty()) return doc_.inicio + noDocumento;
    // each character of the UTF-8 text was one byte of a single-byte encoding, or one UTF-16
    // unit (two for a character beyond the first plane)
    const bool utf16 = plat::StartsWith(doc_.codificacao, "UTF-16");
    for (; noDocumento_ < noDocumento; ++noDocumento_) {
        const auto c = static_cast<unsigned char>(doc_.texto[noDocumento_]);
        if ((c & 0xC0) == 0x80) continue;
        noTexto_ += !utf16 ? 1 : c >= 0xF0 ? 4 : 2;
    }
    return doc_.inicio + noTexto_;
}

std::optional<TRecusaDoTexto> LerDocumentos(std::string_view texto, const TAoLerDocumento& aoLer,
                                            std::string_view elemento) {
    TDocumentosDoTexto documentos(texto, elemento);
    TDocumentoDoTexto d;
    std::vector<TTrecho> lidos;
    std::optional<TFalhaDoTexto> parou;  // where the text could not be read on
    // `fim`: the end of an element that stands past the failure, said where
    const auto naoLido = [&](const TFalhaDoTexto& f, std::string_view adiante,
                             const std::optional<TFimDeElemento>& fim = std::nullopt) {
        std::string motivo = plat::TrimRight(f.motivo);
        if (!motivo.empty() && motivo.back() == '.') motivo.pop_back();
        const std::string onde = fim ? plat::Format(" (o fim de uma nota (</NFe>)%s está na %s)",
                                                    std::string(EscritaEmPalavras(fim->escrita)),
                                                    documentos.Onde(fim->posicao))
                                     : std::string();
        std::string mensagem =
            plat::Format("O texto não pôde ser lido a partir da %s, depois de %d nota(s) lida(s): %s. %s depois "
                         "desse ponto%s, e nenhuma nota dali em diante foi carregada.",
                         documentos.Onde(f.posicao), static_cast<int>(lidos.size()), motivo, std::string(adiante), onde);
        return TRecusaDoTexto{std::move(mensagem), lidos.size()};
    };
    for (;;) {
        if (documentos.Proximo(d)) {
            const std::vector<TTrecho> doDocumento = aoLer(d, documentos);
            lidos.insert(lidos.end(), doDocumento.begin(), doDocumento.end());
            continue;
        }
        if (!documentos.Falhou()) break;
        const TFalhaDoTexto& f = documentos.Falha();
        if (lidos.empty()) return TRecusaDoTexto{f.motivo, 0};
        if (f.semDocumento) {
            if (documentos.AvancarAteMarcacao()) continue;
            break;
        }
        const TElementoAdiante adiante = documentos.ElementoAdiante();
        if (adiante == TElementoAdiante::Certo) return naoLido(f, "Há nota");
        if (adiante == TElementoAdiante::Talvez) return naoLido(f, "Pode haver nota");
        parou = f;
        break;
    }
    // Whatever the walk read and passed over, no whole element is left behind without a word:
    // its end tag in any form (in UTF-16 or EBCDIC where UTF-8 was read, inside a comment, after
    // a copy cut short, in a lot beside the notes read) stands inside what was read.
    const auto fora = FimDeElementoFora(texto, elemento, lidos);
    if (!fora) return std::nullopt;
    if (parou && fora->posicao >= parou->posicao) return naoLido(*parou, "Pode haver nota", fora);
    // what was read from there on goes: the message says none of it was taken
    const auto depois = std::find_if(lidos.begin(), lidos.end(),
                                     [&](const TTrecho& t) { return t.inicio > fora->posicao; });
    const auto mantidos = static_cast<std::size_t>(depois - lidos.begin());
    return TRecusaDoTexto{
        plat::Format("O texto tem o fim de uma nota (</NFe>)%s na %s, fora das notas lidas, depois de %d nota(s) "
                     "lida(s): pode haver ali nota que não foi lida, e nenhuma nota dali em diante foi carregada.",
                     std::string(EscritaEmPalavras(fora->escrita)), documentos.Onde(fora->posicao),
                     static_cast<int>(mantidos)),
        mantidos};
}

TTextoComoDocumento LerComoUmDocumento(std::string_view texto) {
    TTextoComoDocumento r;
    try {
        const auto recusa = LerDocumentos(texto, [&](const TDocumentoDoTexto& d, const TDocumentosDoTexto& documentos) {
            if (r.lido)
                throw EIbiraXmlException(plat::Format(
                    "O texto tem mais de um documento: depois do primeiro, outro começa na %s, e aqui só se lê um.",
                    documentos.Onde(d.inicio)));
            r.lido = true;
            r.texto = d.texto;
            r.fim = d.fim;
            return std::vector<TTrecho>{{d.inicio, d.fim - d.inicio}};
        });
        if (recusa) r.recusa = recusa->motivo;
    } catch (const EIbiraXmlException& e) {
        r.recusa = e.what();
    }
    return r;
}

std::string TextoUtf8DoDocumento(std::string_view texto) {
    const TTextoComoDocumento d = LerComoUmDocumento(texto);
    if (!d.recusa.empty()) throw EIbiraXmlException(d.recusa);
    return std::string(kDeclaracaoUTF8) + d.texto;
}

std::string TextoUtf8Inteiro(std::string_view texto, bool recusarCodificacao) {
    TTextoComoDocumento d = LerComoUmDocumento(texto);
    if (d.recusa.empty()) return std::move(d.texto);
    if (d.lido) return d.texto + Utf8PelosBytes(std::string(texto.substr(d.fim)));
    const TInicioDoDocumento inicio = InicioDoDocumento(texto, false);
    if (inicio.falsaDeclaracao && recusarCodificacao) throw EIbiraXmlException(kDeclaracaoMalformada);
    std::string utf8, recusa;
    if (Utf8PelaRegra(texto, inicio, utf8, recusa)) return utf8;
    if (recusarCodificacao && !recusa.empty()) throw EIbiraXmlException(recusa);
    return Utf8PelosBytes(std::string(texto.substr(inicio.tamanho)));
}

}  // namespace nfe::xml
