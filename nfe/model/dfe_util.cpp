/*
 * Validates the identifiers and codes a fiscal document carries and offers small XML helpers
 * around them. Most validators drop separators first, then apply a check-digit rule, a list lookup
 * or a check of the digits' shape; CNPJ, CPF and GTIN checks are passed to nfe::doc. A
 * municipality table loaded from a semicolon-separated file is shared through ObterIBGE. Its
 * setters and lookups lock one mutex, and a lookup rereads the file only when the configured path
 * has changed. The XML helpers parse the text, find an element and rebuild it as a standalone
 * fragment with its declaration.
 */
#include "nfe/model/dfe_util.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "nfe/exception.h"
#include "nfe/model/chave_acesso.h"
#include "nfe/model/documentos.h"
#include "nfe/xml/xml_document.h"
#include "nfe/xml/xml_text.h"
#include "nfe/xml/xml_writer.h"
#include "platform/base64.h"
#include "platform/clock.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

// Keeps only letters and digits, so "12.345.678/0001-90" keeps its 14 digits.
std::string AlfaNumerico(std::string_view s) {
    std::string out;
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c))) out += c;
    return out;
}

// The modulo-11 digit with weights 2, 3, ... `pesoMax` assigned from the rightmost digit
// (then starting over), 0 when the remainder is 0 or 1.
int Modulo11(std::string_view digitos, int pesoMin, int pesoMax) {
    int soma = 0, peso = pesoMin;
    for (std::size_t i = digitos.size(); i-- > 0;) {
        // Each digit counts as its code minus '0', so every caller passes digit-only text.
        soma += (digitos[i] - '0') * peso;
        peso = peso == pesoMax ? pesoMin : peso + 1;
    }
    const int r = soma % 11;
    return r < 2 ? 0 : 11 - r;
}

// The year comes from the clock on each call, so a drawback or RE number accepted now can be
// refused later.
int AnoCorrente2Digitos() { return plat::YearOf(plat::Now()) % 100; }

constexpr std::array<int, 254> kPaises = {
    9946, 132,  7560, 175,  230,  370,  400,  418,  434,  477,  531,  590,  639,  647,  655,  698,  728,  736,
    779,  809,  9950, 817,  833,  850,  876,  884,  2291, 906,  973,  990,  981,  1015, 1058, 1082, 1112, 310,
    1155, 1198, 1279, 1457, 1414, 1490, 1511, 1546, 1376, 1538, 7889, 1589, 1600, 1635, 5118, 7412, 1651, 1694,
    1732, 1775, 8885, 1830, 1872, 1902, 1937, 1961, 1988, 1953, 1996, 2003, 2321, 7838, 2356, 2402, 6874, 2445,
    2399, 2437, 2470, 2461, 2453, 2496, 2518, 7544, 2534, 2550, 2593, 8702, 2674, 2712, 1619, 2755, 2810, 2852,
    2895, 2917, 2933, 2976, 3018, 3050, 3093, 3131, 3174, 1504, 3379, 3255, 3298, 3344, 3310, 3417, 3450, 3514,
    3557, 3573, 3611, 3654, 3727, 3697, 3751, 3794, 3832, 3867, 3913, 3999, 1508, 3964, 4030, 4111, 4200, 4235,
    4260, 4278, 4316, 4340, 4383, 4405, 4421, 4456, 4472, 4499, 4502, 4525, 4553, 4588, 4618, 4642, 4677, 3595,
    4723, 4740, 4766, 4774, 4855, 4880, 4885, 4936, 930,  4995, 4901, 5053, 4944, 4952, 4979, 4985, 5010, 5070,
    5088, 5177, 5215, 5258, 5282, 5312, 5355, 5380, 5428, 5487, 5568, 9970, 5665, 5738, 5754, 5780, 5800, 5452,
    5762, 5860, 5894, 5932, 5991, 6033, 6114, 6076, 9903, 6238, 6254, 6289, 6408, 6475, 6602, 6700, 6750, 6769,
    6858, 6781, 6777, 6904, 6912, 6971, 7102, 7153, 6955, 6980, 6998, 699,  7005, 7200, 7056, 7285, 7358, 7370,
    7315, 7447, 7480, 7501, 7595, 7600, 7641, 7676, 7706, 7722, 7765, 7803, 7919, 7820, 7951, 8001, 8109, 8052,
    8150, 8206, 8230, 8249, 8273, 8281, 8311, 8338, 8451, 8478, 5517, 8486, 8508, 8583, 8630, 8664, 8737, 8907,
    6653, 8958};

constexpr std::array<int, 193> kServicos = {
    101,  102,  103,  104,  105,  106,  107,  108,  201,  302,  303,  304,  305,  401,  402,  403,  404,  405,
    406,  407,  408,  409,  410,  411,  412,  413,  414,  415,  416,  417,  418,  419,  420,  421,  422,  423,
    501,  502,  503,  504,  505,  506,  507,  508,  509,  601,  602,  603,  604,  605,  701,  702,  703,  704,
    705,  706,  707,  708,  709,  710,  711,  712,  713,  716,  717,  718,  719,  720,  721,  722,  801,  802,
    901,  902,  903,  1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1101, 1102, 1103, 1104, 1201,
    1202, 1203, 1204, 1205, 1206, 1207, 1208, 1209, 1210, 1211, 1212, 1213, 1214, 1215, 1216, 1217, 1302, 1303,
    1304, 1305, 1401, 1402, 1403, 1404, 1405, 1406, 1407, 1408, 1409, 1410, 1411, 1412, 1413, 1501, 1502, 1503,
    1504, 1505, 1506, 1507, 1508, 1509, 1510, 1511, 1512, 1513, 1514, 1515, 1516, 1517, 1518, 1601, 1701, 1702,
    1703, 1704, 1705, 1706, 1708, 1709, 1710, 1711, 1712, 1713, 1714, 1715, 1716, 1717, 1718, 1719, 1720, 1721,
    1722, 1723, 1724, 1801, 1901, 2001, 2002, 2003, 2101, 2201, 2301, 2401, 2501, 2502, 2503, 2504, 2601, 2701,
    2801, 2901, 3001, 3101, 3201, 3301, 3401, 3501, 3601, 3701, 3801, 3901, 4001};

}  // namespace

bool ValidarCNPJ(std::string_view cnpj) { return nfe::doc::CnpjValido(AlfaNumerico(cnpj)); }

bool ValidarCPF(std::string_view cpf) { return nfe::doc::CpfValido(AlfaNumerico(cpf)); }

bool ValidarCNPJouCPF(std::string_view documento) {
    // More than 11 letters and digits is taken as a CNPJ; 11 or fewer as a CPF.
    return AlfaNumerico(documento).size() > 11 ? ValidarCNPJ(documento) : ValidarCPF(documento);
}

bool ValidarIE(std::string_view ie, std::string_view uf) {
    // The state must be one of ValidarUF's codes after trimming and upper-casing.
    if (!ValidarUF(plat::UpperAscii(plat::Trim(uf)))) return false;
    const std::string t = plat::UpperAscii(plat::Trim(ie));
    if (t == "ISENTO") return true;
    const std::string d = AlfaNumerico(t);
    // Besides the word ISENTO, any 2 to 14 digits pass once separators are removed, and a letter
    // anywhere fails.
    return d.size() >= 2 && d.size() <= 14 && plat::IsAllDigits(d) && d.size() == plat::OnlyDigits(t).size();
}

bool ValidarGTIN(std::string_view gtin) { return nfe::doc::GtinValido(plat::Trim(gtin)); }

bool ValidarPrefixoGTIN(std::string_view gtin) { return nfe::doc::PrefixoGtinValido(plat::Trim(gtin)); }

bool ValidarUF(std::string_view uf) {
    static constexpr std::array<std::string_view, 28> ufs = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA",
                                                            "MT", "MS", "MG", "PA", "PB", "PR", "PE", "PI", "RJ", "RN",
                                                            "RS", "RO", "RR", "SC", "SP", "SE", "TO", "EX"};
    // The comparison is exact, so lower case or surrounding spaces fail here; ValidarIE prepares
    // its text before calling this.
    return std::find(ufs.begin(), ufs.end(), uf) != ufs.end();
}

int ValidarCodigoPais(int codigo) {
    std::string t = "0000" + std::to_string(codigo);
    // Only the last four characters count, so 11058 is read as 1058. A negative number leaves its
    // sign among those four characters and gives -1.
    t = t.substr(t.size() - 4);
    if (!plat::IsAllDigits(t)) return -1;  // a negative code
    const int numero = plat::StrToIntDef(t, -1);
    // There are three results: 1 for a listed code, 0 for an unlisted code whose fourth digit
    // passes the check, and -1 otherwise.
    if (std::find(kPaises.begin(), kPaises.end(), numero) != kPaises.end()) return 1;
    // The first three digits take weights 4, 3 and 2. For 0124 the sum is 7, the remainder 7 and
    // the digit 4, so the code gives 0.
    const int s = 4 * (t[0] - '0') + 3 * (t[1] - '0') + 2 * (t[2] - '0');
    const int r = s % 11;
    const int dv = r < 2 ? 0 : 11 - r;
    return dv == t[3] - '0' ? 0 : -1;
}

bool ValidarMunicipio(int codigo) {
    if (codigo == 9999999) return true;
    static constexpr std::array<int, 9> excecoes = {2201919, 2202251, 2201988, 2611533, 3117836,
                                                    3152131, 4305871, 5203939, 5203962};
    const std::string t = std::to_string(codigo);
    // A code that shares its first six digits with an exception passes only if it is that
    // exception exactly; no check digit is computed for these codes.
    for (int e : excecoes)
        if (t.size() >= 6 && std::to_string(e).substr(0, 6) == t.substr(0, 6))
            return std::find(excecoes.begin(), excecoes.end(), codigo) != excecoes.end();
    if (t.size() != 7 || !plat::IsAllDigits(t)) return false;
    // The first two digits must be a ValidarCodigoUF code, and digits 3-6 must not all be zero.
    if (!ValidarCodigoUF(plat::StrToIntDef(t.substr(0, 2), 0)) || t.substr(2, 4) == "0000") return false;
    int soma = 0;
    // Weights alternate 1, 2 over the first six digits, and a two-digit product adds its own
    // digits, so an 8 weighted 2 gives 16, counted as 7. The seventh digit must bring the sum up
    // to a multiple of 10.
    for (int i = 0; i < 6; ++i) {
        int p = (t[static_cast<std::size_t>(i)] - '0') * (i % 2 == 0 ? 1 : 2);
        soma += p >= 10 ? p / 10 + p % 10 : p;
    }
    return (10 - soma % 10) % 10 == t[6] - '0';
}

bool ValidarSUFRAMA(std::string_view suframa) {
    const std::string d = plat::OnlyDigits(suframa);
    // At least nine digits are needed after separators are dropped; any digits past the ninth are
    // ignored.
    if (d.size() < 9) return false;
    int soma = 0;
    for (int i = 0; i < 8; ++i) soma += (d[static_cast<std::size_t>(i)] - '0') * (9 - i);
    // The first eight digits take weights 9 down to 2. A result of 10 or 11 (remainder 1 or 0)
    // becomes 0.
    int dv = 11 - soma % 11;
    if (dv > 9) dv = 0;
    return dv == d[8] - '0';
}

bool ValidarNVE(std::string_view nve) {
    if (nve.size() != 6) return false;
    auto letra = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // Two letters of either case followed by four digits, as in "AA0001".
    return letra(nve[0]) && letra(nve[1]) && plat::IsAllDigits(nve.substr(2));
}

bool ValidarRECOPI(std::string_view recopi) {
    const std::string d = plat::OnlyDigits(recopi);
    if (d.size() != 20) return false;
    // There are two check digits. The 19th comes from the first 18 digits with weights 1 to 18;
    // the 20th comes from the first 19, including the 19th, with weights 1 to 19. Neither weight
    // sequence wraps around.
    return Modulo11(std::string_view(d).substr(0, 18), 1, 18) == d[18] - '0' &&
           Modulo11(std::string_view(d).substr(0, 19), 1, 19) == d[19] - '0';
}

bool ValidarNumeroDrawback(std::string_view numero) {
    std::string d = plat::OnlyDigits(numero);
    // An 11-digit number loses its first two digits. What remains must be nine digits: the first
    // two a year within two of the current one, the last the modulo-11 digit of the first eight.
    if (d.size() == 11) d = d.substr(2);
    if (d.size() != 9) return false;
    const int yy = AnoCorrente2Digitos();
    const int ano = plat::StrToIntDef(d.substr(0, 2), -100);
    if (ano < yy - 2 || ano > yy + 2) return false;
    return Modulo11(std::string_view(d).substr(0, 8), 2, 9) == d[8] - '0';
}

bool ValidarNumeroRE(std::string_view numero) {
    // An empty number and twelve zeros count as valid. Otherwise it needs 12 digits, a year within
    // one of the current one, and last three digits from 001 to 999.
    if (numero.empty() || numero == "000000000000") return true;
    if (numero.size() != 12 || !plat::IsAllDigits(numero)) return false;
    const int yy = AnoCorrente2Digitos();
    const int ano = plat::StrToIntDef(numero.substr(0, 2), -100);
    if (ano < yy - 1 || ano > yy + 1) return false;
    const int fim = plat::StrToIntDef(numero.substr(9, 3), 0);
    return fim >= 1 && fim <= 999;
}

bool ValidarListaServicos(int item) {
    return std::find(kServicos.begin(), kServicos.end(), item) != kServicos.end();
}

bool ValidarModeloNFRef(int modelo, double versao) {
    // Below layout 4.00 only model 1 is accepted; from 4.00 model 2 is accepted too.
    if (versao < 4.00) return modelo == 1;
    return modelo == 1 || modelo == 2;
}

std::string AjustarNumeroEndereco(bool ajustar, std::string_view numero) {
    std::string n = plat::Trim(numero);
    // Only a 1- or 2-digit number is padded: "5" gives "005" and "12" gives "012". Anything else
    // comes back only trimmed.
    if (ajustar && plat::IsAllDigits(n)) {
        if (n.size() == 1) return "00" + n;
        if (n.size() == 2) return "0" + n;
    }
    return n;
}

std::string CalcularHashCSRT(std::string_view csrt, std::string_view chave) {
    // The hash covers the CSRT followed directly by the key, with no separator. The bytes hashed
    // are the result of the UTF-8 to ANSI conversion.
    return plat::Base64Encode(plat::Sha1(plat::Utf8ToAnsi(std::string(csrt) + std::string(chave))));
}

// ---------------------------------------------------------------------------------------
TIbiraMunicipios& TIbiraMunicipios::PathArquivo(std::string pasta) {
    // A new folder or name makes the next lookup reload, because Carregar compares the full path
    // with the one it last loaded. Both setters return the table so calls can be chained.
    std::lock_guard lock(mutex_);
    pasta_ = std::move(pasta);
    return *this;
}

TIbiraMunicipios& TIbiraMunicipios::NomeArquivo(std::string nome) {
    std::lock_guard lock(mutex_);
    nome_ = std::move(nome);
    return *this;
}

// Takes no lock, because it runs inside Carregar under the lock the lookups already hold.
std::string TIbiraMunicipios::CaminhoCompleto() const { return plat::JoinPath(pasta_, nome_); }

namespace {
std::string ChaveNome(std::string_view nome) {
    return plat::UpperAscii(nfe::xml::AjustarEspacosQuebras(nfe::xml::RetirarAcentosTexto(nome), true, " "));
}
}  // namespace

void TIbiraMunicipios::Carregar() {
    const std::string caminho = CaminhoCompleto();
    // The cache is keyed only by path, so a file changed on disk under the same path is not read
    // again.
    if (caminho == carregado_) return;
    if (!plat::FileExists(caminho))
        throw EIbiraException("Arquivo de municípios não encontrado: " + caminho);
    std::vector<Municipio> lista;
    for (const auto& linha : plat::Split(plat::ReadFileBytes(caminho), '\n')) {
        // Each line holds code;uf;name with trailing whitespace removed. Lines with fewer than
        // three fields, or whose code is not a positive number, are skipped.
        const auto partes = plat::Split(plat::TrimRight(linha), ';');
        if (partes.size() < 3) continue;
        const int codigo = plat::StrToIntDef(partes[0], 0);
        if (codigo <= 0) continue;
        // The UF is stored trimmed and upper-cased. The name is stored twice: as written, and as
        // the accent-free upper-case key that BuscarPorNome compares.
        lista.push_back({codigo, plat::UpperAscii(plat::Trim(partes[1])), plat::Trim(partes[2]), ChaveNome(partes[2])});
    }
    // The list and the path change only after the whole file has been read, so a failure while
    // reading keeps the previous table.
    lista_ = std::move(lista);
    carregado_ = caminho;
}

bool TIbiraMunicipios::BuscarPorCodigo(int codigo, std::string& uf, std::string& nome) {
    std::lock_guard lock(mutex_);
    // Loads under the lock and returns the first row with the code; uf and nome are left untouched
    // when no row matches.
    Carregar();
    for (const auto& m : lista_) {
        if (m.codigo == codigo) {
            uf = m.uf;
            nome = m.nome;
            return true;
        }
    }
    return false;
}

int TIbiraMunicipios::BuscarPorNome(std::string_view nome, std::string_view uf) {
    std::lock_guard lock(mutex_);
    Carregar();
    const std::string chave = ChaveNome(nome);
    const std::string u = plat::UpperAscii(plat::Trim(uf));
    // An empty name gives 0 without a search, but the file has already been loaded, so a missing
    // file still raises.
    if (chave.empty()) return 0;
    // An exact name in the state wins over a prefix match: "SAO PAULO" finds its own row before
    // any longer name that starts with it.
    for (const auto& m : lista_)
        if (m.uf == u && m.chave == chave) return m.codigo;
    // The second pass takes the first row, in file order, whose key starts with the name.
    for (const auto& m : lista_)
        if (m.uf == u && plat::StartsWith(m.chave, chave)) return m.codigo;
    return 0;
}

TIbiraMunicipios& ObterIBGE(std::string_view pasta) {
    static TIbiraMunicipios tabela;
    // Every caller shares one table, and each call points it at the given folder (the program
    // folder when empty). Callers using different folders therefore make it reload in turn.
    tabela.PathArquivo(pasta.empty() ? plat::ProgramFolder() : std::string(pasta));
    return tabela;
}

int ObterCodigoMunicipio(std::string_view nome, std::string_view uf, std::string_view pasta) {
    return ObterIBGE(pasta).BuscarPorNome(nome, uf);
}

// ---------------------------------------------------------------------------------------
bool XmlEstaAssinado(std::string_view xml) {
    std::string erro;
    const auto doc = nfe::xml::ParseXmlSafely(xml, erro, true);
    xmlNode* raiz = nfe::xml::Raiz(doc);
    // Any Signature element in the XML-DSig namespace under the root counts, wherever it sits.
    return nfe::xml::LocalizarElemento(raiz, nfe::xml::EhElementoDSig, "Signature") != nullptr;
}

namespace {
// The group in that namespace, or in none.
bool EhGrupo(const xmlNode* no, std::string_view nome, std::string_view ns) {
    return nfe::xml::EhElemento(no, nome, ns) || nfe::xml::EhElemento(no, nome, {});
}
}  // namespace

std::string ExtrairGrupoComNamespace(std::string_view xml, std::string_view grupo, std::string_view ns) {
    std::string erro;
    const auto doc = nfe::xml::ParseXmlSafely(xml, erro);
    const xmlNode* achado = nullptr;
    // Walks in document order: into the children first, else on to the next sibling, climbing to
    // the parents when a level runs out. The first match is kept.
    for (xmlNode* n = nfe::xml::Raiz(doc); n && !achado;) {
        if (EhGrupo(n, grupo, ns)) {
            achado = n;
            break;
        }
        if (n->children) {
            n = n->children;
            continue;
        }
        while (n && !n->next) n = n->parent;
        if (n) n = n->next;
    }
    // When no element matches, the result is the empty text, with no declaration.
    if (!achado) return {};
    // every namespace it had in scope: a signature inside still verifies on its own
    const std::string grupoTexto = achado->ns
                                       ? nfe::xml::TextoDoElemento(xml, achado, nfe::xml::TNamespaces::EmEscopo)
                                       : nfe::xml::ElementoIsolado(achado, nfe::xml::TNamespaces::EmEscopo, ns);
    // The source's declaration goes in front of the fragment. A namespaced group is cut from the
    // source text; one without a namespace is written out again using ns.
    return ObterDeclaracaoXml(xml) + grupoTexto;
}

std::string FiltrarTextoXml(std::string_view texto, bool retirarAcentos, bool retirarEspacos,
                            std::string_view quebraLinha) {
    // Accents are removed before ParseTextoXml runs, and spacing and line breaks are adjusted
    // last.
    std::string s = retirarAcentos ? nfe::xml::RetirarAcentosTexto(texto) : std::string(texto);
    s = ParseTextoXml(s, false);
    return nfe::xml::AjustarEspacosQuebras(s, retirarEspacos, quebraLinha);
}
