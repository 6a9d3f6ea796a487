#include "nfe/xml/documentos_do_texto.h"

#include <algorithm>

#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_text.h"
#include "platform/format.h"
#include "platform/text.h"

namespace nfe::xml {

namespace {

constexpr std::string_view kDeclaracaoUTF8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A document's bytes (what stood before it already passed over) as UTF-8 text without
// declaration, in `codificacao`: empty, UTF-8 when valid and Windows-1252 otherwise;
// kWindows1252DoPrograma; or a name the system's converter knows. False with the reason in
// `erro` for a name it does not know or bytes not of it.
bool Decodificar(std::string_view bytes, std::string_view codificacao, std::string& utf8, std::string& erro) {
    if (codificacao.empty()) {
        utf8 = plat::IsValidUtf8(bytes) ? std::string(bytes) : plat::AnsiToUtf8(bytes);
        return true;
    }
    if (codificacao == kWindows1252DoPrograma) {
        utf8 = plat::AnsiToUtf8(bytes);
        return true;
    }
    if (!CodificacaoLida(codificacao)) {
        erro = CodificacaoNaoLida(codificacao);
        return false;
    }
    switch (plat::DecodeToUtf8(bytes, std::string(codificacao), utf8)) {
        case plat::DecodeResult::Ok:
            break;
        case plat::DecodeResult::UnknownEncoding:
            erro = CodificacaoNaoLida(codificacao);
            return false;
        case plat::DecodeResult::InvalidBytes:
            erro = kBytesForaDaCodificacao;
            return false;
    }
    // a UTF-16 document carries its declaration inside, read only now that it is text
    const TInicioDoDocumento inicio = InicioDoDocumento(utf8, false);
    if (inicio.declaracaoMalformada) {
        erro = kDeclaracaoMalformada;
        return false;
    }
    utf8.erase(0, inicio.tamanho);
    return true;
}

// The name of a document's encoding as Decodificar and FimDoPrimeiroDocumento take it.
std::string Codificacao(const TInicioDoDocumento& inicio) {
    return CodificacaoEhUtf8(inicio.codificacao) ? std::string() : inicio.codificacao;
}

}  // namespace

TDocumentosDoTexto::TDocumentosDoTexto(std::string_view texto, std::string_view elemento)
    : texto_(texto), elemento_(elemento) {}

bool TDocumentosDoTexto::Proximo(TDocumentoDoTexto& doc) {
    falhou_ = false;
    const auto falhar = [&](std::size_t posicao, std::string motivo, const TAntesDoErro& antes) {
        falhou_ = true;
        falha_ = {posicao, std::move(motivo), antes.semDocumento, antes.abriu, antes.fechou, antes.interrompido};
        return false;
    };
    const TInicioDoDocumento inicio = InicioDoDocumento(texto_.substr(posicao_), entreDocumentos_);
    if (inicio.declaracaoMalformada) return falhar(posicao_ + inicio.tamanho, kDeclaracaoMalformada, {});
    posicao_ += inicio.tamanho;
    if (posicao_ >= texto_.size()) return false;

    const std::string_view documento = texto_.substr(posicao_);
    std::string codificacao = Codificacao(inicio);
    std::string erro;
    TAntesDoErro antes{elemento_};
    const int linha = Linha();
    std::size_t fim = FimDoPrimeiroDocumento(documento, erro, &antes, codificacao, linha);
    if (codificacao.empty()) {
        // Declaring no other encoding, a document is UTF-8 when its bytes are: otherwise,
        // Windows-1252 (what the parser read before it stopped tells, the byte it stopped at
        // included).
        const std::size_t lidos = fim > 0 ? fim : std::min(documento.size(), antes.posicao + 4);
        if (!plat::IsValidUtf8(documento.substr(0, lidos))) {
            codificacao = kWindows1252DoPrograma;
            fim = FimDoPrimeiroDocumento(documento, erro, &antes, codificacao, linha);
        }
    }
    if (fim == 0) return falhar(posicao_ + antes.posicao, erro, antes);
    std::string texto;
    if (!Decodificar(documento.substr(0, fim), codificacao, texto, erro)) return falhar(posicao_, erro, {});
    doc.inicio = posicao_;
    doc.fim = posicao_ + fim;
    doc.texto = std::move(texto);
    posicao_ = doc.fim;
    entreDocumentos_ = true;
    return true;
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
    std::string utf8, erro;
    if (!Decodificar(texto.substr(inicio.tamanho), Codificacao(inicio), utf8, erro)) throw EIbiraXmlException(erro);
    return comDeclaracao ? std::string(kDeclaracaoUTF8) + utf8 : utf8;
}

}  // namespace nfe::xml
