// The hand-written methods of the cloud models (their members are generated).
#include <stdexcept>

#include "cloudclient/models/modelos.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"

namespace vq {

// ---- Note ----

std::unique_ptr<TPluginModeloArquivo> TVelquarineModeloNotaEletronica::XmlDestinatario() const {
    // With no XML there is no file: nullptr, not an empty file.
    if (xmlContent_.empty()) return nullptr;
    auto arquivo = std::make_unique<TPluginModeloArquivo>();
    // The file is named after chaveEletronica_, and xmlContent_ becomes its content unchanged.
    arquivo->fileName(chaveEletronica_).content(xmlContent_);
    return arquivo;
}

TVelquarineModeloItemConferencia& TVelquarineModeloNotaEletronicaConferencia::AddItem(
    int32_t ANumeroItem, plat::Currency AQuantidadeConferida, std::string AUnidadeConferida,
    plat::TDateTime ADataValidade, std::string AObservacao) {
    // The new item belongs to itens_; the returned reference points into the list.
    TVelquarineModeloItemConferencia& item = itens_.Add();
    item.numeroItem(ANumeroItem)
        .quantidadeConferida(AQuantidadeConferida)
        .unidadeConferida(std::move(AUnidadeConferida))
        .dataValidade(ADataValidade)
        .observacao(std::move(AObservacao));
    return item;
}

// ---- Attachment ----

std::unique_ptr<std::stringstream> TVelquarineModeloAnexo::GetStream() const {
    // With no content there is no stream: nullptr, not an empty stream.
    if (content64_.empty()) return nullptr;
    return TPluginModeloArquivo::Base64ToStream(content64_);
}

void TVelquarineModeloAnexo::SetStream(std::istream& AValue) {
    // clear() resets the eof and fail flags left by an earlier read so the seek can work. seekg(0)
    // makes the whole stream be encoded, not only what is left after the current position.
    AValue.clear();
    AValue.seekg(0);
    content64_ = TPluginModeloArquivo::StreamToBase64(&AValue);
}

// ---- Person ----

TVelquarineModeloPessoa& TVelquarineModeloPessoa::inscricaoEstadual(std::string value) {
    // The value is trimmed on every set, including sets made by JSON reading through the
    // descriptions, which call this setter.
    inscricaoEstadual_ = plat::Trim(value);
    return *this;
}

// ---- Certificate ----

void TVelquarineModeloCertificadoDigital::SaveToFile(const std::string& AFileName) const {
    const std::string pasta = plat::ExtractFileDir(AFileName);
    // A bare file name has no folder part, so nothing is created for it.
    if (!pasta.empty() && !plat::ForceDirectories(pasta))
        throw plat::EFileError(plat::Format("Não foi possível criar a pasta %s", pasta));
    // a PFX holds a private key: readable by its owner alone
    plat::WriteFileAtomic(AFileName, plat::Base64Decode(certificado_), plat::FileAccess::OwnerOnly);
}

// ToBase64 raises EFileError when fileName_ does not exist, and certificado_ then keeps its old
// value.
void TVelquarineModeloCertificadoDigital::ToBase64() { certificado_ = TPluginModeloArquivo::ToBase64(fileName_); }

// ---- Token ----

bool TVelquarineModeloToken::Expired(plat::TDateTime agora) const { return agora >= expirationDate_; }
// Checks against the clock's current time. An instant equal to expirationDate_ already counts as
// expired.
bool TVelquarineModeloToken::Expired() const { return Expired(plat::Now()); }

// ---- Sale ----

int TVelquarineModeloNotaFiscal::AddItem() {
    // Returns the index of the new item, which is the last one.
    itens_.Add();
    return itens_.Count() - 1;
}

int TVelquarineModeloNotaFiscal::AddPagamento() {
    pagamentos_.Add();
    return pagamentos_.Count() - 1;
}

void TVelquarineModeloNotaFiscal::CalcularTroco() {
    plat::Currency troco = valorTotalNF_;
    for (const auto& p : pagamentos_) troco = plat::Currency::FromDouble(troco.ToDouble() - p.valor());
    valorTroco_ = troco;
}

// ---- E-mail ----

namespace {
// Shared by the To, Cc and Bcc lists. It does not check for duplicate or empty addresses.
void Acrescentar(TObjectList<TVelquarineModeloEmailDestinatario>& lista, std::string email, std::string nome) {
    lista.Add().nome(std::move(nome)).email(std::move(email));
}
}  // namespace

TVelquarineModeloEmail& TVelquarineModeloEmail::AddDestinatario(std::string AEmail, std::string AName) {
    Acrescentar(destinatarios_, std::move(AEmail), std::move(AName));
    return *this;
}
TVelquarineModeloEmail& TVelquarineModeloEmail::AddDestinatarioCc(std::string AEmail, std::string AName) {
    Acrescentar(destinatariosCc_, std::move(AEmail), std::move(AName));
    return *this;
}
TVelquarineModeloEmail& TVelquarineModeloEmail::AddDestinatarioBcc(std::string AEmail, std::string AName) {
    Acrescentar(destinatariosBcc_, std::move(AEmail), std::move(AName));
    return *this;
}

// ---- NFS-e parameters ----

TVelquarineModeloNFSeParametros& TVelquarineModeloNFSeParametros::AddExtra(std::string AChave, std::string AValor) {
    // The key is compared trimmed and without regard to case, and the first entry with that key is
    // kept. For example, " ISS " after "iss" is ignored. A blank key adds nothing, and a new key
    // is stored as given, untrimmed.
    const std::string chave = plat::Trim(AChave);
    if (chave.empty()) return *this;
    for (const auto& e : extras_)
        if (plat::SameText(plat::Trim(e.chave()), chave)) return *this;
    extras_.Add().chave(std::move(AChave)).valor(std::move(AValor));
    return *this;
}

void TVelquarineModeloNFSeParametros::SetLogotipo(const std::string& AFileName) {
    // A missing file leaves logotipo_ as it was, while LoadFromFile would raise.
    if (!plat::FileExists(AFileName)) return;
    // false keeps the file on disk.
    logotipo_ = TPluginModeloArquivo::LoadFromFile(AFileName, false)->content();
}

const std::string& TVelquarineModeloNFSeParametros::GetLogotipo() const { return logotipo_; }

// ---- Account ----

TVelquarineModeloContaItem& TVelquarineModeloConta::AddItem() { return contaItens_.Add(); }
TVelquarineModeloContaLancamento& TVelquarineModeloConta::AddLancamento() { return contaLancamentos_.Add(); }
TVelquarineModeloPagamento& TVelquarineModeloConta::AddPagamento() { return contaPagamentos_.Add(); }
// Each Active* gives the last item of its list, which is the one the matching Add* appended most
// recently.
TVelquarineModeloContaItem& TVelquarineModeloConta::ActiveItem() { return contaItens_.Last(); }
TVelquarineModeloContaLancamento& TVelquarineModeloConta::ActiveLancamento() { return contaLancamentos_.Last(); }
TVelquarineModeloPagamento& TVelquarineModeloConta::ActivePagamento() { return contaPagamentos_.Last(); }
bool TVelquarineModeloConta::ContaSemItem() const { return contaItens_.Empty(); }
bool TVelquarineModeloConta::ContaSemLancamento() const { return contaLancamentos_.Empty(); }

// ---- Registers ----

TVelquarineModeloTipoDebCred& TVelquarineModeloTipoDebCred::AddImposto(std::string AIdImposto) {
    // A blank id adds nothing; any other id is stored untrimmed.
    if (plat::Trim(AIdImposto).empty()) return *this;
    impostos_.Add()._idImposto(std::move(AIdImposto));
    return *this;
}

TVelquarineModeloTipoDebCredXImpostoEmpresa& TVelquarineModeloTipoDebCred::ActiveImposto() { return impostos_.Last(); }

TVelquarineModeloRegraFiscalCreditoPresumido& TVelquarineModeloRegraFiscal::AddCreditoPresumido(std::string ACodigo,
                                                                                               double APercentual) {
    // Returns the new rule so that further setters can be chained on it.
    return creditosPresumidos_.Add().codigo(std::move(ACodigo)).percentual(APercentual);
}

// ---- PAF ----

TVelquarineModeloPAFDAVD4& TVelquarineModeloPAFDAVD4::horaAlteracao(std::string value) {
    // A blank hour leaves dataAlteracao_ unchanged.
    if (plat::Trim(value).empty()) return *this;
    // Colons are removed and the digits are read two at a time. "14:05" becomes "1405", giving 14,
    // 05 and 0, and "143000" gives 14, 30 and 0. A missing part is 0, and so is a part that is not
    // a number.
    const std::string h = plat::ReplaceAll(value, ":", "");
    const auto parte = [&h](std::size_t pos) {
        return pos < h.size() ? plat::StrToIntDef(h.substr(pos, 2), 0) : 0;
    };
    // an hour, minute or second out of range raises rather than moving the date
    const plat::TDateTime hora = plat::EncodeTime(parte(0), parte(2), parte(4), 0);
    // The date part is kept and the time of day replaced.
    dataAlteracao_ = plat::DateOf(dataAlteracao_) + hora;
    return *this;
}

// ---- Reinf ----

int TVelquarineModeloReinfFechamentoPeriodo::Ano() const { return plat::DecodeDateTime(data_).year; }
int TVelquarineModeloReinfFechamentoPeriodo::Mes() const { return plat::DecodeDateTime(data_).month; }

int32_t TVelquarineModeloReinfTransmissao::ano() const { return plat::DecodeDateTime(data_).year; }
int32_t TVelquarineModeloReinfTransmissao::mes() const { return plat::DecodeDateTime(data_).month; }

// Each test compares one situation member with one value, so any other situation gives false for
// both tests of that event.
bool TVelquarineModeloReinfTransmissao::R2010EmProcessamento() const { return situacaoR2010_ == TVQReinfSituacaoTransmissao::stEmProcessamento; }
bool TVelquarineModeloReinfTransmissao::R2010Transmitido() const { return situacaoR2010_ == TVQReinfSituacaoTransmissao::stTransmitido; }
bool TVelquarineModeloReinfTransmissao::R2020EmProcessamento() const { return situacaoR2020_ == TVQReinfSituacaoTransmissao::stEmProcessamento; }
bool TVelquarineModeloReinfTransmissao::R2020Transmitido() const { return situacaoR2020_ == TVQReinfSituacaoTransmissao::stTransmitido; }
bool TVelquarineModeloReinfTransmissao::R2055EmProcessamento() const { return situacaoR2055_ == TVQReinfSituacaoTransmissao::stEmProcessamento; }
bool TVelquarineModeloReinfTransmissao::R2055Transmitido() const { return situacaoR2055_ == TVQReinfSituacaoTransmissao::stTransmitido; }
bool TVelquarineModeloReinfTransmissao::R4010EmProcessamento() const { return situacaoR4010_ == TVQReinfSituacaoTransmissao::stEmProcessamento; }
bool TVelquarineModeloReinfTransmissao::R4010Transmitido() const { return situacaoR4010_ == TVQReinfSituacaoTransmissao::stTransmitido; }
bool TVelquarineModeloReinfTransmissao::R4020EmProcessamento() const { return situacaoR4020_ == TVQReinfSituacaoTransmissao::stEmProcessamento; }
bool TVelquarineModeloReinfTransmissao::R4020Transmitido() const { return situacaoR4020_ == TVQReinfSituacaoTransmissao::stTransmitido; }

}  // namespace vq
