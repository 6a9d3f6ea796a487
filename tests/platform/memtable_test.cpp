/*
 * Tests MemoryTable, rows of typed columns filled by Set and read by Get, and DataPacket, its JSON
 * text of columns and rows, which FromDataPacket reads back into a table that gives the same
 * packet. Column names match without regard to letter case; a value of the wrong type, an unknown
 * column or a bad packet throws plat::Exception.
 */
#include "platform/memtable.h"

#include <gtest/gtest.h>

#include "platform/datetime.h"
#include "platform/exception.h"

using namespace plat;

TEST(MemoryTable, TypedColumnsAndTheirPacket) {
    MemoryTable t;
    t.AddColumn("Nome", ColumnType::Text, 4);
    t.AddColumn("valor", ColumnType::Currency);
    t.AddColumn("quando", ColumnType::DateTime);
    t.AddColumn("ok", ColumnType::Boolean);
    t.AddColumn("n", ColumnType::Integer);
    t.AddColumn("x", ColumnType::Float);
    const int r = t.AppendRow();
    // The Text column has size 4, so the name is cut to four characters, "João", with ã counted as
    // one.
    t.Set(r, 0, std::string("Joãozinho"));
    // FromRaw(-15) appears in the packet as -0.0015, so raw units are ten-thousandths.
    t.Set(r, 1, Currency::FromRaw(-15));
    t.Set(r, 2, EncodeDateTime(2024, 3, 5, 14, 7, 9, 120));
    t.Set(r, 3, true);
    t.Set(r, 4, int32_t{-7});
    t.Set(r, 5, 0.1);
    // This row is never set, so each of its cells is written as null.
    t.AppendRow();
    EXPECT_EQ(t.ColumnIndex("NOME"), 0);
    EXPECT_EQ(std::get<std::string>(t.Get(0, "nome")), "João");
    EXPECT_THROW(t.Set(r, 4, 1.5), Exception);
    EXPECT_THROW(t.Get(0, "falta"), Exception);

    const std::string p = t.DataPacket();
    EXPECT_EQ(p,
              R"({"columns":[{"name":"Nome","type":"text","size":4},{"name":"valor","type":"currency"},)"
              R"({"name":"quando","type":"datetime"},{"name":"ok","type":"boolean"},{"name":"n","type":"integer"},)"
              R"({"name":"x","type":"float"}],"rows":[["João",-0.0015,"2024-03-05T14:07:09.120",true,-7,0.1],)"
              R"([null,null,null,null,null,null]]})");
    const MemoryTable u = MemoryTable::FromDataPacket(p);
    EXPECT_EQ(u.DataPacket(), p);
    EXPECT_EQ(std::get<double>(u.Get(0, "quando")), EncodeDateTime(2024, 3, 5, 14, 7, 9, 120));
}

TEST(MemoryTable, RefusesOtherPackets) {
    // Refused: empty text, a non-object, a packet with no columns and no rows, an unknown type
    // name, a row longer than the columns, and a string in an integer column.
    for (const char* p : {"", "[]", R"({"columns":[]})", R"({"columns":[{"name":"a","type":"x"}],"rows":[]})",
                          R"({"columns":[{"name":"a","type":"integer"}],"rows":[[1,2]]})",
                          R"({"columns":[{"name":"a","type":"integer"}],"rows":[["1"]]})"})
        EXPECT_THROW(MemoryTable::FromDataPacket(p), Exception) << p;
}
