/*
 * Fills an in-memory table from a list of models by a table definition. AcrescentarLinhas adds the
 * definition's columns when the table has none, then appends one row per model. For each column of
 * each row, Celula asks Alcancar to walk the column's member path through owned objects, then
 * turns the member's value into the form the column's type needs.
 */
#include "cloudclient/models/tabela.h"

#include "platform/exception.h"

namespace vq {

namespace {

plat::ColumnType TipoPlataforma(TTipoColuna t) {
    switch (t) {
        case TTipoColuna::Texto: return plat::ColumnType::Text;
        case TTipoColuna::Real: return plat::ColumnType::Float;
        case TTipoColuna::Moeda: return plat::ColumnType::Currency;
        case TTipoColuna::DataHora: return plat::ColumnType::DateTime;
        case TTipoColuna::Logico: return plat::ColumnType::Boolean;
        case TTipoColuna::Inteiro: return plat::ColumnType::Integer;
    }
    // Reached only for a value outside the enumerators, which then becomes a text column.
    return plat::ColumnType::Text;
}

// The member at the end of a column's path and the object that holds it.
const TMembroModelo& Alcancar(const TClasseModelo& classe, std::span<const std::string_view> caminho, const void*& obj) {
    const TClasseModelo* c = &classe;
    // Each name but the last must be an owned object: its getter moves `obj` from the holder to
    // that object, and the search goes on in the object's class. For the path {"a","b"}, "a" is
    // found in `classe`, `obj` becomes the object in "a", and "b" is looked up and returned from
    // that object's class.
    for (std::size_t i = 0;; ++i) {
        const int k = c->Indice(caminho[i]);
        // An unknown name raises plat::Exception naming the member and the class searched.
        if (k < 0) throw plat::Exception("Membro " + std::string(caminho[i]) + " inexistente em " + std::string(c->nome));
        const TMembroModelo& m = c->membros[static_cast<std::size_t>(k)];
        if (i + 1 == caminho.size()) return m;
        obj = m.acesso.objeto.obter(obj);
        c = &m.classe();
    }
}

plat::MemoryCell Celula(const TColunaTabela& col, const TClasseModelo& classe, const void* modelo) {
    // Returns before the path is read, so a Nenhuma column does not go through Alcancar.
    if (col.fonte == TFonteColuna::Nenhuma) return {};
    const void* obj = modelo;
    const TMembroModelo& m = Alcancar(classe, col.caminho, obj);
    const auto& a = m.acesso;
    // The source-specific cases come first. A Membro column falls through to the conversion by
    // member type below.
    switch (col.fonte) {
        case TFonteColuna::ToString: {
            // The enumeration's value is used as an index into its names; without ToString texts
            // the identifiers stand in, as vq::ToString does.
            const auto i = static_cast<std::size_t>(a.enumeracao.obter(obj));
            const auto& e = *m.enumeracao;
            return std::string(e.textos.empty() ? e.valores[i] : e.textos[i]);
        }
        case TFonteColuna::ToValue:
            return std::string(m.enumeracao->siglas[static_cast<std::size_t>(a.enumeracao.obter(obj))]);
        case TFonteColuna::SimNao: return std::string(a.logico.obter(obj) ? "S" : "N");
        default: break;
    }
    switch (m.tipo) {
        case TTipoMembro::Texto: return a.texto.obter(obj);
        case TTipoMembro::Enumeracao:
            return std::string(m.enumeracao->valores[static_cast<std::size_t>(a.enumeracao.obter(obj))]);
        case TTipoMembro::Inteiro:
            // An integer member in a Real column becomes a double; in any other column it stays an
            // integer.
            if (col.tipo == TTipoColuna::Real) return static_cast<double>(a.inteiro.obter(obj));
            return a.inteiro.obter(obj);
        case TTipoMembro::Real:
            // A real member in a Moeda column goes through Currency::FromDouble; in other columns
            // it stays a double.
            if (col.tipo == TTipoColuna::Moeda) return plat::Currency::FromDouble(a.real.obter(obj));
            return a.real.obter(obj);
        case TTipoMembro::Fixo:
            if (col.tipo == TTipoColuna::Real) return a.fixo.obter(obj).ToDouble();
            return a.fixo.obter(obj);
        case TTipoMembro::Logico: return a.logico.obter(obj);
        case TTipoMembro::Data: {
            // A date is read through the real accessor as a date-time number; 0 means not set and
            // leaves the cell empty.
            const double d = a.real.obter(obj);
            if (d == 0) return {};
            return d;
        }
        // Any other member type yields an empty cell.
        default: return {};
    }
}

}  // namespace

void AcrescentarLinhas(plat::MemoryTable& tabela, const TDefinicaoTabela& definicao, std::span<const void* const> modelos) {
    // Columns are added only to a table without any, so a second call appends rows under the
    // columns already there.
    if (!tabela.HasColumns())
        for (const TColunaTabela& c : definicao.colunas)
            tabela.AddColumn(std::string(c.nome), TipoPlataforma(c.tipo), c.tamanho);
    const TClasseModelo& classe = definicao.classe();
    for (const void* modelo : modelos) {
        const int linha = tabela.AppendRow();
        for (const TColunaTabela& c : definicao.colunas) {
            // The column is looked up by name for every cell. A definition column the table lacks
            // gives -1 and its cell is skipped.
            const int coluna = tabela.ColumnIndex(c.nome);
            if (coluna >= 0) tabela.Set(linha, coluna, Celula(c, classe, modelo));
        }
    }
}

}  // namespace vq
