/*
 * Exercises MemIniFile, which holds INI data in memory: text is loaded with SetText, sections and
 * keys are queried, typed values are written, and Text gives the content back. Section and key
 * names match without regard to letter case.
 */
#include <gtest/gtest.h>

#include "platform/ini.h"

using plat::MemIniFile;

TEST(MemIniFile, ReadsSectionsKeysAndValuesAsWritten) {
    MemIniFile ini;
    // The text mixes CRLF, LF and lone CR line ends, a comment line, a key before any section, a
    // line without '=', and Geral repeated as GERAL.
    ini.SetText("; comentário\r\nsolta=fora de seção\n[ Geral ]\r\n  Chave = valor com  espaços  \r\n"
                "linha sem igual\n\n[outra]\rA=1\rB==2\r[GERAL]\nChave=ignorada\nNova=ignorada\n");
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Geral", "outra"}));
    EXPECT_TRUE(ini.SectionExists("geral"));
    // Spaces around the section name, key and value are trimmed; runs of spaces inside the value
    // are kept.
    EXPECT_EQ(ini.ReadString("GERAL", "chave", "x"), "valor com  espaços");
    // Only the first '=' splits the line, so B==2 gives "=2".
    EXPECT_EQ(ini.ReadString("outra", "B", "x"), "=2");
    EXPECT_FALSE(ini.ValueExists("Geral", "Nova"));  // a repeated section is not looked into
    EXPECT_EQ(ini.ReadString("Geral", "solta", "padrão"), "padrão");
    EXPECT_EQ(ini.ReadSectionValues("outra"),
              (std::vector<std::pair<std::string, std::string>>{{"A", "1"}, {"B", "=2"}}));
    EXPECT_TRUE(ini.ReadSectionValues("falta").empty());
}

TEST(MemIniFile, TypedValuesAndTextRoundTrip) {
    MemIniFile ini;
    ini.WriteInteger("S", "N", -12);
    ini.WriteBool("S", "B", true);
    ini.WriteString("T", "texto", "a=b");
    ini.WriteString("s", "n", "7");  // same key, other letter case: replaced
    // The later WriteString to "s","n" replaced the -12 written first, so 7 is read.
    EXPECT_EQ(ini.ReadInteger("S", "N", 0), 7);
    EXPECT_TRUE(ini.ReadBool("S", "B", false));
    EXPECT_FALSE(ini.ReadBool("S", "falta", false));
    ini.WriteString("S", "X", "não é número");
    // Text that is not a number gives the default, for ReadInteger (5) and for ReadBool (true).
    EXPECT_EQ(ini.ReadInteger("S", "X", 5), 5);
    EXPECT_TRUE(ini.ReadBool("S", "X", true));
    // Sections and keys come out in insertion order with their first spelling, CRLF line ends and
    // a blank line between sections; true was stored as 1.
    EXPECT_EQ(ini.Text(), "[S]\r\nN=7\r\nB=1\r\nX=não é número\r\n\r\n[T]\r\ntexto=a=b\r\n");
    MemIniFile copia;
    copia.SetText(ini.Text());
    EXPECT_EQ(copia.Text(), ini.Text());
}

TEST(MemIniFile, SplitLinesKeepsEmptyLinesInside) {
    // Each of CRLF, LF and CR ends a line, a final line end adds no empty line, and empty text
    // gives none.
    EXPECT_EQ(plat::SplitLines("a\r\n\nb\rc\n"), (std::vector<std::string>{"a", "", "b", "c"}));
    EXPECT_TRUE(plat::SplitLines("").empty());
}
