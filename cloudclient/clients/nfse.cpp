/*
 * Implements the NFS-e clients by pairing each call with an operation row from tables/nfse.h and a
 * list of named arguments handed to Executar. Address values such as "numeroNFSe", "serieRPS" and
 * "numeroRPSVelquarine" go in by name, and bodies go in "corpo" as the model's JSON. Answers
 * become a model through Modelo, a list through Lista or a file through Arquivo, or are dropped.
 */
#include "cloudclient/clients/nfse.h"

#include "cloudclient/tables/nfse.h"

// ---- Notes ----

void TVelquarineClientNFSeNotaEletronica::AlterarSituacao(
    const vq::TVelquarineModeloNFSeNotaEletronicaPatchSituacao& patchSituacao) {
    // The note's number is read from the patch itself, so the caller sets numeroNFSe on the patch
    // instead of passing it separately.
    Executar(vq::nfse::NotaEletronicaAlterarSituacao,
             {{"numeroNFSe", patchSituacao.numeroNFSe()}, {"corpo", ModelToJsonObject(patchSituacao)}});
}

void TVelquarineClientNFSeNotaEletronica::Bloquear(const std::string& serieRP, const std::string& rp) {
    // A blocked RPS is named by series and number through its own operation row; the overload
    // below uses the issued note's number.
    Executar(vq::nfse::NotaEletronicaBloquearRP, {{"serieRP", serieRP}, {"rp", rp}});
}

void TVelquarineClientNFSeNotaEletronica::Bloquear(const std::string& numeroNFSe) {
    Executar(vq::nfse::NotaEletronicaBloquear, {{"numeroNFSe", numeroNFSe}});
}

vq::TVelquarineModeloNFSeNotaEletronica TVelquarineClientNFSeNotaEletronica::Cancelar(const std::string& numeroNFSe,
                                                                                     vq::TVQMotivoCancelamento motivo) {
    // The reason goes as its enum identifier from EnumName, copied into a std::string because the
    // argument list holds strings.
    return Modelo<vq::TVelquarineModeloNFSeNotaEletronica>(Executar(
        vq::nfse::NotaEletronicaCancelar, {{"numeroNFSe", numeroNFSe}, {"motivo", std::string(vq::EnumName(motivo))}}));
}

vq::TPluginModeloArquivo TVelquarineClientNFSeNotaEletronica::DownloadPDF(const std::string& numeroNFSe) {
    // Arquivo wraps the raw answer, while DownloadXML below parses a JSON file model with Modelo.
    return Arquivo(Executar(vq::nfse::NotaEletronicaDownloadPDF, {{"numeroNFSe", numeroNFSe}}));
}

vq::TPluginModeloArquivo TVelquarineClientNFSeNotaEletronica::DownloadXML(const std::string& numeroNFSe) {
    return Modelo<vq::TPluginModeloArquivo>(Executar(vq::nfse::NotaEletronicaDownloadXML, {{"numeroNFSe", numeroNFSe}}));
}

void TVelquarineClientNFSeNotaEletronica::EnviarEmail(const vq::TVelquarineModeloEmail& dadosEmail) {
    Executar(vq::nfse::NotaEletronicaEnviarEmail, {{"corpo", ModelToJsonObject(dadosEmail)}});
}

void TVelquarineClientNFSeNotaEletronica::EnviarEmail(const std::string& numeroNFSe) {
    // The e-mail model starts at its constructor values and gets only this one number, then goes
    // through the other overload and its operation row.
    vq::TVelquarineModeloEmail email;
    email.numeroNFSe().push_back(numeroNFSe);
    EnviarEmail(email);
}

// ---- Parameters ----

vq::TVelquarineModeloNFSeParametros TVelquarineClientNFSeParametros::Buscar() {
    return Modelo<vq::TVelquarineModeloNFSeParametros>(Executar(vq::nfse::ParametrosBuscar));
}

void TVelquarineClientNFSeParametros::Salvar(const vq::TVelquarineModeloNFSeParametros& value) {
    nlohmann::ordered_json corpo = vq::ModelToJsonValue(value);
    // Added after serialization, so a new "logotipo" key lands last in the ordered_json; an empty
    // logo adds nothing.
    if (!value.GetLogotipo().empty()) corpo["logotipo"] = value.GetLogotipo();
    Executar(vq::nfse::ParametrosSalvar, {{"corpo", corpo.dump(-1, ' ', true)}});
}

// ---- Series and their RPS numbering ----

TVelquarineClientNFSeSerie::TVelquarineClientNFSeSerie(TVelquarineClient& parent)
    : TVelquarineClientSeriePadrao(parent, vq::nfse::Serie) {}

vq::TObjectList<vq::TVelquarineModeloSerieNumeracao> TVelquarineClientNFSeSerieNumeracao::Listar(
    const std::string& serie) {
    return Lista<vq::TVelquarineModeloSerieNumeracao>(Executar(vq::nfse::SerieNumeracaoListar, {{"serieRPS", serie}}));
}

vq::TVelquarineModeloSerieNumeracao TVelquarineClientNFSeSerieNumeracao::Buscar(const std::string& serie,
                                                                               double numeroRPS) {
    return Modelo<vq::TVelquarineModeloSerieNumeracao>(Executar(
        vq::nfse::SerieNumeracaoBuscar, {{"serieRPS", serie}, {"numeroRPSVelquarine", vq::NumberArg(numeroRPS)}}));
}

void TVelquarineClientNFSeSerieNumeracao::Inserir(const vq::TVelquarineModeloSerieNumeracao& numeracao) {
    Executar(vq::nfse::SerieNumeracaoInserir,
             {{"serieRPS", numeracao.serieRPS()}, {"corpo", ModelToJsonObject(numeracao)}});
}

void TVelquarineClientNFSeSerieNumeracao::Alterar(const vq::TVelquarineModeloSerieNumeracao& numeracao) {
    // Alterar addresses the row by the model's own series and number, so editing
    // numeroRPSVelquarine in the model points at a different numbering.
    Executar(vq::nfse::SerieNumeracaoAlterar, {{"serieRPS", numeracao.serieRPS()},
                                               {"numeroRPSVelquarine", vq::NumberArg(numeracao.numeroRPSVelquarine())},
                                               {"corpo", ModelToJsonObject(numeracao)}});
}

void TVelquarineClientNFSeSerieNumeracao::Excluir(const std::string& serie, double numeroRPS) {
    Executar(vq::nfse::SerieNumeracaoExcluir,
             {{"serieRPS", serie}, {"numeroRPSVelquarine", vq::NumberArg(numeroRPS)}});
}
