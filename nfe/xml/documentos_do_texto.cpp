#include "nfe/xml/documentos_do_texto.h"

#include <algorithm>

#include "nfe/xml/codificacao.h"
#include "nfe/xml/parse_seguro.h"
#include "platform/format.h"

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
    if (inicio.declaracaoMalformada) return falhar(posicao_ + inicio.tamanho, kDeclaracaoMalformada, {}, false);
    posicao_ += inicio.tamanho;
    if (posicao_ >= texto_.size()) return false;

    // From here a document begins: one that cannot be read is never passed over as text that
    // holds nothing when a declaration or a mark announced it.
    const std::string_view documento = texto_.substr(posicao_);
    const TCodificacao codificacao = CodificacaoDoDocumento(inicio);
    // (a declaration that is none announces nothing: what follows it is judged as any text)
    if (!codificacao.recusa.empty())
        return falhar(posicao_, codificacao.recusa, {}, !codificacao.declaracaoMalformada);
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
        antes.semDocumento = antes.semDocumento && !inicio.anunciado;
        return falhar(posicao_ + antes.posicao, erro, antes, inicio.anunciado);
    }
    std::string texto;
    if (!DecodificarDocumento(documento.substr(0, fim), lidaEm, texto, erro)) return falhar(posicao_, erro, {}, true);
    doc.inicio = posicao_;
    doc.fim = posicao_ + fim;
    doc.texto = std::move(texto);
    posicao_ = doc.fim;
    entreDocumentos_ = true;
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

std::string TextoUtf8DoDocumento(std::string_view texto, bool comDeclaracao) {
    const TInicioDoDocumento inicio = InicioDoDocumento(texto, false);
    if (inicio.declaracaoMalformada) throw EIbiraXmlException(kDeclaracaoMalformada);
    std::string utf8, recusa;
    if (!Utf8PelaRegra(texto, inicio, utf8, recusa)) throw EIbiraXmlException(recusa);
    return comDeclaracao ? std::string(kDeclaracaoUTF8) + utf8 : utf8;
}

}  // namespace nfe::xml
