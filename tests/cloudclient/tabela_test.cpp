/*
 * Tests that turn lists of models into data packets through table definitions, then read the
 * packets back with plat::MemoryTable. PacoteDeDados takes a model list and a definition and
 * builds the whole packet. AcrescentarLinhas instead adds rows to a table the caller already
 * holds. The checks cover each column's name, type and size, how text is cut, which fields stay
 * empty, the columns derived from enums and flags, and that a packet read back and written again
 * gives the same bytes.
 */
#include "cloudclient/models/tabela.h"

#include <gtest/gtest.h>

#include "cloudclient/models/modelos.h"
#include "platform/datetime.h"
#include "platform/memtable.h"

using namespace vq;
using plat::MemoryCell;

// The NFC-e listing packet: its 16 columns with their types and sizes, one row per note.
TEST(Tabela, NotesPacket) {
    // The first note fills most fields, and its erro is 2100 characters so the cut to the column
    // size can be seen; the second note sets only RP.
    TObjectList<TVelquarineModeloNotaEletronica> notas;
    notas.Add()
        .RP("123")
        .numeroNota(45)
        .serie("1")
        .dataEmissao(plat::EncodeDateTime(2024, 3, 5, 14, 7, 9, 0))
        .valorTotal(plat::Currency::FromRaw(123456))
        .nomeDestinatario("José da Silva")
        .chaveEletronica("35240312345678000199650010000000451000000451")
        .erro(std::string(2100, 'e'))
        .integrado(true);
    // Twelve ASCII digits plus a three-character accented tail is longer than RP's size of 10, so
    // the cut has to fall on a character boundary.
    notas.Add().RP(std::string(12, '9') + "ção");
    // The packet is built once and parsed back, so every check below reads values through the
    // packet format.
    const std::string pacote = PacoteDeDados(notas, TabelaNotaEletronica());
    const plat::MemoryTable t = plat::MemoryTable::FromDataPacket(pacote);

    const std::pair<const char*, plat::ColumnType> colunas[] = {
        {"RP", plat::ColumnType::Text}, {"numeroNota", plat::ColumnType::Float}, {"serie", plat::ColumnType::Text},
        {"dataEmissao", plat::ColumnType::DateTime}, {"valorTotal", plat::ColumnType::Currency},
        {"nomeDestinatario", plat::ColumnType::Text}, {"numeroDocumentoDestinatario", plat::ColumnType::Text},
        {"emailDestinatario", plat::ColumnType::Text}, {"protocolo", plat::ColumnType::Text},
        {"chaveEletronica", plat::ColumnType::Text}, {"dataCancelamento", plat::ColumnType::DateTime},
        {"protocoloCancelamento", plat::ColumnType::Text}, {"justificativaCancelamento", plat::ColumnType::Text},
        {"erro", plat::ColumnType::Text}, {"dataErro", plat::ColumnType::DateTime}, {"integrado", plat::ColumnType::Boolean}};
    // Only the Text columns have a nonzero size, and every Float, DateTime, Currency and Boolean
    // column reports 0.
    const int tamanhos[] = {10, 0, 5, 0, 0, 255, 20, 255, 100, 50, 0, 100, 100, 2000, 0, 0};
    ASSERT_EQ(t.Columns().size(), std::size(colunas));
    for (std::size_t i = 0; i < std::size(colunas); ++i) {
        EXPECT_EQ(t.Columns()[i].name, colunas[i].first);
        EXPECT_EQ(t.Columns()[i].type, colunas[i].second) << colunas[i].first;
        EXPECT_EQ(t.Columns()[i].size, tamanhos[i]) << colunas[i].first;
    }
    ASSERT_EQ(t.RowCount(), 2);
    // The column is declared as RP, but lookup by "rp" works, so Get matches column names without
    // regard to case.
    EXPECT_EQ(std::get<std::string>(t.Get(0, "rp")), "123");
    EXPECT_EQ(std::get<double>(t.Get(0, "numeroNota")), 45);
    EXPECT_EQ(std::get<double>(t.Get(0, "dataEmissao")), plat::EncodeDateTime(2024, 3, 5, 14, 7, 9, 0));
    // The Currency column keeps the raw value 123456 exactly, with no conversion to double.
    EXPECT_EQ(std::get<plat::Currency>(t.Get(0, "valorTotal")).Raw(), 123456);
    EXPECT_EQ(std::get<std::string>(t.Get(0, "nomeDestinatario")), "José da Silva");
    // 2100 characters are cut to the 2000 allowed by erro's column size.
    EXPECT_EQ(std::get<std::string>(t.Get(0, "erro")).size(), 2000u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t.Get(0, "integrado")));  // stays empty
    // A date that was never set reads back as an empty cell, not as a zero date.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(t.Get(0, "dataCancelamento")));
    // cut to ten characters, never inside one
    EXPECT_EQ(std::get<std::string>(t.Get(1, "RP")), "9999999999");
    // Writing the parsed table out again must give the same bytes as the packet that was read.
    EXPECT_EQ(t.DataPacket(), pacote);
}

// Each definition here derives columns from enum or flag fields, in the form its packet uses.
TEST(Tabela, DerivedColumns) {
    TObjectList<TVelquarineModeloPAFDAVD4> d4;
    d4.Add().indicadorCancelamento(true).tipoAlteracao(TVQTipoAlteracao::taExclusao).valorUnitario(plat::Currency::FromRaw(25000));
    plat::MemoryTable t = plat::MemoryTable::FromDataPacket(PacoteDeDados(d4, TabelaPAFDAVD4()));
    EXPECT_EQ(std::get<std::string>(t.Get(0, "tipoAlteracao")), "EXCLUSAO");
    EXPECT_EQ(std::get<std::string>(t.Get(0, "flgTipoAlteracao")), "E");
    EXPECT_EQ(std::get<std::string>(t.Get(0, "flgIndicadorCancelamento")), "S");
    // In this packet valorUnitario is a Float, so the raw value 25000 reads as 25000 / 10000 =
    // 2.5.
    EXPECT_EQ(std::get<double>(t.Get(0, "valorUnitario")), 2.5);

    TObjectList<TVelquarineModeloPAFMercadoriaP2> p2;
    p2.Add().iat(TVQIndicadorArredondamento::iaTruncamento).ippt(TVQIndicadorProducao::ipTerceiro);
    t = plat::MemoryTable::FromDataPacket(PacoteDeDados(p2, TabelaPAFMercadoriaP2()));
    // iat gives the uppercase enum text, and iatValue gives a single letter, "T" for truncation.
    EXPECT_EQ(std::get<std::string>(t.Get(0, "iat")), "TRUNCAMENTO");
    EXPECT_EQ(std::get<std::string>(t.Get(0, "iatValue")), "T");
    EXPECT_EQ(std::get<std::string>(t.Get(0, "ippt")), "TERCEIRO");
    EXPECT_EQ(std::get<std::string>(t.Get(0, "ipptValue")), "T");

    TObjectList<TVelquarineModeloEmpresa> empresa;
    empresa.Add().nome("Padaria").numDocumento("12345678000199");
    t = plat::MemoryTable::FromDataPacket(PacoteDeDados(empresa, TabelaPAFEmpresa()));
    // The one nome field fills both razaoSocial and nome, and numDocumento appears as cnpj.
    EXPECT_EQ(std::get<std::string>(t.Get(0, "razaoSocial")), "Padaria");
    EXPECT_EQ(std::get<std::string>(t.Get(0, "nome")), "Padaria");
    EXPECT_EQ(std::get<std::string>(t.Get(0, "cnpj")), "12345678000199");

    TObjectList<TVelquarineModeloNotaEletronica> mde;
    mde.Add().situacao(TVQSituacaoNota::snAutorizada).manifesto().tipo(TVQSituacaoManifesto::smCiencia);
    t = plat::MemoryTable::FromDataPacket(PacoteDeDados(mde, TabelaNotaEletronicaMDe()));
    // This packet writes the enum identifiers unchanged ("snAutorizada"), not the uppercase text
    // the PAF packets use.
    EXPECT_EQ(std::get<std::string>(t.Get(0, "situacao")), "snAutorizada");
    EXPECT_EQ(std::get<std::string>(t.Get(0, "situacaoManifesto")), "smCiencia");

    TObjectList<TVelquarineModeloProcesso> processos;
    processos.Add().tipo(TVQProcessoTipo::ptEnvioEmail).situacao(TVQProcessoSituacao::psConcluido);
    t = plat::MemoryTable::FromDataPacket(PacoteDeDados(processos, TabelaProcesso()));
    // The process packet uses capitalised column names and readable labels with accents for its
    // enums.
    EXPECT_EQ(std::get<std::string>(t.Get(0, "Tipo")), "Envio de Email");
    EXPECT_EQ(std::get<std::string>(t.Get(0, "Situacao")), "Concluído");
}

// A caller's table that already has its columns keeps them and gains rows.
TEST(Tabela, RowsAppendedToACallersTable) {
    // One model with situacao stExcluido, so the derived text can be checked on the appended row.
    TObjectList<TVelquarineModeloReinfEntidadeLigada> entidades;
    entidades.Add().nome("Fundo").situacao(TVQReinfSituacaoTransmissao::stExcluido);
    plat::MemoryTable t;
    // AcrescentarLinhas takes models as untyped pointers, and the definition decides how each one
    // is read.
    std::vector<const void*> modelos{&entidades[0]};
    AcrescentarLinhas(t, TabelaReinfEntidadeLigada(), modelos);
    // The second call finds the columns already there, so it only adds a row and the table still
    // has 5 columns.
    AcrescentarLinhas(t, TabelaReinfEntidadeLigada(), modelos);
    ASSERT_EQ(t.RowCount(), 2);
    EXPECT_EQ(t.Columns().size(), 5u);
    EXPECT_EQ(std::get<std::string>(t.Get(1, "situacao")), "EXCLUIDO");
}

// Every packet definition builds from a model of its class.
TEST(Tabela, EveryDefinitionBuilds) {
    // DefinicoesTabela lists each packet definition, and each one says which model class it reads
    // through classe().
    for (const TDefinicaoTabela* d : DefinicoesTabela()) {
        const TClasseModelo& c = d->classe();
        // criar makes a model of the definition's class; it has to be freed with liberar from the
        // same class, as done at the end of the loop.
        void* m = c.criar();
        const void* modelos[] = {m};
        plat::MemoryTable t;
        EXPECT_NO_THROW(AcrescentarLinhas(t, *d, modelos)) << d->nome;
        // A round trip through DataPacket and FromDataPacket must be stable for every definition,
        // even with a model that has only default values.
        EXPECT_EQ(plat::MemoryTable::FromDataPacket(t.DataPacket()).DataPacket(), t.DataPacket()) << d->nome;
        c.liberar(m);
    }
}
