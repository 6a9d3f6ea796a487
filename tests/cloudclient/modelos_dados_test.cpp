// The generated models against their table (models/modelos.txt): every enumeration with its
// values and texts, every class with its members in JSON order and their kinds, every data
// packet with its columns.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "cloudclient/models/modelos.h"

using namespace vq;

namespace {

// A class member as the table describes it: its name, its kind word and, for object and list
// members only, the class it holds.
struct Membro { std::string nome, tipo, classe; };
struct Classe { std::string base; std::vector<Membro> membros; };
// A packet column: its name, type word, length (read only for text columns) and source, which
// starts as the column's own name.
struct Coluna { std::string nome, tipo; int tamanho = 0; std::string fonte; };
struct Tabela { std::string classe; std::vector<Coluna> colunas; };
// Everything read from the table, keyed by name. textos maps an enumeration to its indented text
// lines, each keyed by its second word and holding its quoted words.
struct Dados {
    std::map<std::string, std::vector<std::string>> enums;
    std::map<std::string, std::map<std::string, std::vector<std::string>>> textos;
    std::map<std::string, Classe> classes;
    std::map<std::string, Tabela> tabelas;
};

// Quoted words of a `text` line.
std::vector<std::string> Citados(const std::string& linha) {
    std::vector<std::string> r;
    // Each pass takes an opening quote, finds the next quote as its closing one and keeps what
    // lies between them; the following search starts after that closing quote.
    for (std::size_t i = linha.find('"'); i != std::string::npos; i = linha.find('"', i + 1)) {
        const std::size_t fim = linha.find('"', i + 1);
        r.push_back(linha.substr(i + 1, fim - i - 1));
        i = fim;
    }
    return r;
}

// Reads the table line by line. An unindented line opens a block whose first word is its kind and
// second its name, and indented lines belong to the last block opened; blank lines and lines whose
// first word starts with # are skipped.
Dados Ler() {
    std::ifstream f(std::string(ZQ_SOURCE_DIR) + "/cloudclient/models/modelos.txt");
    Dados d;
    std::string linha, atual, bloco;
    while (std::getline(f, linha)) {
        if (linha.empty() || linha.find_first_not_of(' ') == std::string::npos) continue;
        std::istringstream in(linha);
        std::string a, b;
        in >> a;
        if (a[0] == '#') continue;
        if (linha[0] != ' ') {
            in >> atual;
            bloco = a;
            // An enum header lists its values on the same line, in order.
            if (a == "enum") {
                for (std::string v; in >> v;) d.enums[atual].push_back(v);
            } else if (a == "class") {
                std::string dois, base;
                // A class header may carry two more words, the second naming the base class; with
                // fewer, the class is still created, with no base.
                if (in >> dois >> base) d.classes[atual].base = base;
                else d.classes[atual];
            } else {
                in >> d.tabelas[atual].classe;
            }
            continue;
        }
        if (bloco == "enum") {
            in >> b;
            // Inside an enum, the second word of a line (ToString or ToValue, as the test reads
            // them) keys the line's quoted words.
            d.textos[atual][b] = Citados(linha);
        } else if (bloco == "class") {
            // method and field lines are not JSON members, so they stay out of the member list.
            if (a == "method" || a == "field") continue;
            Membro m{a, "", ""};
            in >> m.tipo;
            if (m.tipo == "object" || m.tipo == "list") in >> m.classe;
            d.classes[atual].membros.push_back(m);
        } else {
            // The source starts as the column's name; only a trailing "= source" pair overrides
            // it, and the read itself stores it, so the if needs no body.
            Coluna c{a, "", 0, a};
            in >> c.tipo;
            if (c.tipo == "text") in >> c.tamanho;
            std::string igual;
            if (in >> igual >> c.fonte) {
            }
            d.tabelas[atual].colunas.push_back(c);
        }
    }
    return d;
}

// The members of a class in JSON order: its own, then its base's that it does not declare again.
std::vector<Membro> EmOrdem(const Dados& d, const std::string& nome) {
    const Classe& c = d.classes.at(nome);
    std::vector<Membro> r;
    // Recursion runs up the base chain, so a deeper base's members come after those of each class
    // derived from it. A member the class declares again keeps the class's position and kind, and
    // the base's copy is dropped.
    std::vector<Membro> base = c.base.empty() ? std::vector<Membro>{} : EmOrdem(d, c.base);
    for (const Membro& m : c.membros) r.push_back(m);
    for (const Membro& m : base) {
        bool de_novo = false;
        for (const Membro& p : c.membros) de_novo |= p.nome == m.nome;
        if (!de_novo) r.push_back(m);
    }
    return r;
}

// Maps a generated member kind to the word the table uses; an enumeration member is named by its
// enumeration. An unlisted value gives "?", which matches no table word.
std::string Tipo(const TMembroModelo& m) {
    switch (m.tipo) {
        case TTipoMembro::Texto: return "text";
        case TTipoMembro::Inteiro: return "int";
        case TTipoMembro::Real: return "float";
        case TTipoMembro::Fixo: return "fixed";
        case TTipoMembro::Logico: return "bool";
        case TTipoMembro::Data: return "date";
        case TTipoMembro::Enumeracao: return std::string(m.enumeracao->nome);
        case TTipoMembro::Objeto: return "object";
        case TTipoMembro::Lista: return "list";
        case TTipoMembro::Textos: return "texts";
    }
    return "?";
}

}  // namespace

TEST(ModelosDados, GeneratedCodeFollowsTheTable) {
    const Dados d = Ler();
    // Counts are compared first, so a generated enumeration missing from the table, or the
    // reverse, fails before the per-item checks.
    ASSERT_EQ(Enumeracoes().size(), d.enums.size());
    for (const TEnumeracao* e : Enumeracoes()) {
        SCOPED_TRACE(std::string(e->nome));
        const auto& valores = d.enums.at(std::string(e->nome));
        ASSERT_EQ(e->valores.size(), valores.size());
        for (std::size_t i = 0; i < valores.size(); ++i) EXPECT_EQ(e->valores[i], valores[i]);
        const auto t = d.textos.find(std::string(e->nome));
        const std::vector<std::string> nenhum;
        // An enumeration without ToString or ToValue lines must have no texts or abbreviations
        // generated, hence the empty fallback.
        const auto& ts = t != d.textos.end() && t->second.count("ToString") ? t->second.at("ToString") : nenhum;
        const auto& tv = t != d.textos.end() && t->second.count("ToValue") ? t->second.at("ToValue") : nenhum;
        ASSERT_EQ(e->textos.size(), ts.size());
        for (std::size_t i = 0; i < ts.size(); ++i) EXPECT_EQ(e->textos[i], ts[i]);
        ASSERT_EQ(e->siglas.size(), tv.size());
        for (std::size_t i = 0; i < tv.size(); ++i) EXPECT_EQ(e->siglas[i], tv[i]);
    }
    ASSERT_EQ(ClassesModelo().size(), d.classes.size());
    for (const TClasseModelo* c : ClassesModelo()) {
        SCOPED_TRACE(std::string(c->nome));
        const std::vector<Membro> esperado = EmOrdem(d, std::string(c->nome));
        ASSERT_EQ(c->membros.size(), esperado.size());
        for (std::size_t i = 0; i < esperado.size(); ++i) {
            const TMembroModelo& m = c->membros[i];
            EXPECT_EQ(m.nome, esperado[i].nome);
            EXPECT_EQ(Tipo(m), esperado[i].tipo) << m.nome;
            if (!esperado[i].classe.empty()) { EXPECT_EQ(m.classe().nome, esperado[i].classe) << m.nome; }
            // Indice must give the member's position in JSON order, and -1 for an unknown name.
            EXPECT_EQ(c->Indice(m.nome), static_cast<int>(i));
        }
        EXPECT_EQ(c->Indice("naoExiste"), -1);
    }
    ASSERT_EQ(DefinicoesTabela().size(), d.tabelas.size());
    for (const TDefinicaoTabela* t : DefinicoesTabela()) {
        SCOPED_TRACE(std::string(t->nome));
        const Tabela& esperada = d.tabelas.at(std::string(t->nome));
        EXPECT_EQ(t->classe().nome, esperada.classe);
        ASSERT_EQ(t->colunas.size(), esperada.colunas.size());
        // Indexed by the column type's numeric value, so this array must list the words in the
        // order of the generated column-type enumeration.
        static const char* const tipos[] = {"text", "float", "currency", "datetime", "boolean", "integer"};
        for (std::size_t i = 0; i < esperada.colunas.size(); ++i) {
            const TColunaTabela& c = t->colunas[i];
            EXPECT_EQ(c.nome, esperada.colunas[i].nome);
            EXPECT_EQ(tipos[static_cast<int>(c.tipo)], esperada.colunas[i].tipo) << c.nome;
            EXPECT_EQ(c.tamanho, esperada.colunas[i].tamanho) << c.nome;
            std::string caminho;
            // The member path is joined with dots, as the table writes it.
            for (auto p : c.caminho) caminho += (caminho.empty() ? "" : ".") + std::string(p);
            const std::string& fonte = esperada.colunas[i].fonte;
            // A column with no source is written "none" in the table; a member column's source is
            // exactly its path; any other kind only has to contain its path in parentheses.
            if (c.fonte == TFonteColuna::Nenhuma) {
                EXPECT_EQ(fonte, "none");
            } else if (c.fonte == TFonteColuna::Membro) {
                EXPECT_EQ(caminho, fonte);
            } else {
                EXPECT_NE(fonte.find("(" + caminho + ")"), std::string::npos) << c.nome;
            }
        }
    }
}

// The enumerations of the service in their order, as the wire and the stored queues rely on.
TEST(ModelosDados, EnumerationsKeepTheServiceOrder) {
    EXPECT_EQ(static_cast<int>(TVQAmbiente::taHomologacao), 1);
    EXPECT_EQ(static_cast<int>(TVQSituacaoNota::snInutilizada), 8);
    EXPECT_EQ(static_cast<int>(TVQFormaPagamento::fpOutros), 16);
    EXPECT_EQ(static_cast<int>(TVQReinfTipoServicoTabela06::tsTrabalhoTemporario), 30);
    EXPECT_EQ(EnumInfo<TVQModeloImpressora>::Dados().valores.size(), 14u);
    TVQSituacaoNota s = TVQSituacaoNota::snEmAberto;
    // EnumValue parses by identifier and reports whether it matched; on a miss the target keeps
    // its earlier value.
    EXPECT_TRUE(EnumValue("snDenegada", s));
    EXPECT_EQ(s, TVQSituacaoNota::snDenegada);
    EXPECT_FALSE(EnumValue("sneErro", s));
    EXPECT_EQ(s, TVQSituacaoNota::snDenegada);
}
