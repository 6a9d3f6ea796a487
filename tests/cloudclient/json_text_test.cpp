/*
 * Tests helpers that work on raw answer texts without model classes. They sort a body by the shape
 * of its top-level value, re-emit it compact and ASCII-only, indent it for logs with secret values
 * hidden, and cut out the text of array elements or of a single member.
 */
#include "cloudclient/json_text.h"

#include <gtest/gtest.h>

#include "platform/datetime.h"
#include "platform/exception.h"

using namespace vq;

TEST(JsonText, ShapesOfAnAnswer) {
    const std::vector<std::pair<std::string, JsonShape>> cases = {
        {"", JsonShape::Empty},          {" \r\n", JsonShape::Empty},      {"null", JsonShape::Empty},
        {"{}", JsonShape::Object},       {"\xEF\xBB\xBF{\"a\":1}", JsonShape::Object},
        {" [1] ", JsonShape::Array},     {"\"x\"", JsonShape::Other},      {"12", JsonShape::Other},
        {"OK", JsonShape::NotJson},      {"<html>", JsonShape::NotJson},   {"{\"a\":", JsonShape::NotJson},
    };
    for (const auto& [text, shape] : cases) EXPECT_EQ(ClassifyJson(text), shape) << text;
}

TEST(JsonText, CompactAsciiKeepsLiteralsAndEscapesEverythingOutsideAscii) {
    const std::string pretty = "{\n  \"nome\": \"Padaria Concei\xC3\xA7\xC3\xA3o \xF0\x9F\x8D\x9E\",\n"
                               "  \"valor\": 1.50,\n  \"obs\": \"a\tb \\\"c\\\"\",\n  \"itens\": [ 1, 2 ]\n}";
    EXPECT_EQ(CompactAsciiJson(pretty),
              "{\"nome\":\"Padaria Concei\\u00E7\\u00E3o \\uD83C\\uDF5E\",\"valor\":1.50,"
              "\"obs\":\"a\\u0009b \\\"c\\\"\",\"itens\":[1,2]}");
    EXPECT_THROW(CompactAsciiJson("{\"a\": }"), plat::Exception);
}

TEST(JsonText, SecretsNeverReachTheLogText) {
    const std::string body = R"({"clientId": "abc", "clientSecret": "s3", "usuario": {"senha": "x", "nome": "Ana"},
        "certificado": "MIIK...", "password": "", "token": "t", "cnpj": "123"})";
    const std::string text = PrettyMaskedJson(body);
    // The values of clientSecret, senha (even nested), certificado and token become "***"; the
    // empty password stays empty, and indentation is four spaces.
    EXPECT_EQ(text,
              "{\n    \"clientId\": \"abc\",\n    \"clientSecret\": \"***\",\n    \"usuario\": {\n"
              "        \"senha\": \"***\",\n        \"nome\": \"Ana\"\n    },\n    \"certificado\": \"***\",\n"
              "    \"password\": \"\",\n    \"token\": \"***\",\n    \"cnpj\": \"123\"\n}");
    // Text that is not JSON, or is only blanks, gives an empty log text instead of throwing.
    EXPECT_EQ(PrettyMaskedJson("<xml/>"), "");
    EXPECT_EQ(PrettyMaskedJson("  "), "");
}

TEST(JsonText, ElementsOfAListAsWritten) {
    // Commas and brackets inside strings do not split elements; each element keeps its inner
    // spacing and its literal, trimmed of surrounding blanks.
    EXPECT_EQ(ArrayElements(R"([ {"a": "x,]y", "b": [1, {"c": 2}]} , 1.50, "s\"]", [] ])"),
              (std::vector<std::string>{R"({"a": "x,]y", "b": [1, {"c": 2}]})", "1.50", R"("s\"]")", "[]"}));
    EXPECT_TRUE(ArrayElements("[]").empty());
    EXPECT_THROW(ArrayElements("{}"), plat::Exception);
}

TEST(JsonText, MemberTexts) {
    const std::string object = R"({"_id": "a1", "n": 12.50, "b": true, "o": {"x": 1}, "z": null})";
    EXPECT_EQ(MemberText(object, "_id").value(), "a1");
    EXPECT_EQ(MemberText(object, "n").value(), "12.50");
    EXPECT_EQ(MemberText(object, "b").value(), "true");
    // Strings come back unquoted and objects compacted; a null or absent member, or a non-object
    // text, gives no value.
    EXPECT_EQ(MemberText(object, "o").value(), "{\"x\":1}");
    EXPECT_FALSE(MemberText(object, "z").has_value());
    EXPECT_FALSE(MemberText(object, "w").has_value());
    EXPECT_FALSE(MemberText("[1]", "a").has_value());
}
