#pragma once
// What the tests of the writers of a tree's text (the canonical form, the document's own text)
// share: the notes they are held to, of every version and kind, and the parsing of a text as
// the program parses what it reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nfe/nfce_assinada.h"
#include "nfe/xml/xml_document.h"

namespace sectest {

inline std::vector<std::string> NotasDeReferencia() {
    return {
        testing_nfe::FixturePath("nfce.xml"),
        testing_nfe::FixturePath("nfce_proc_v400.xml"),
        testing_nfe::FixturePath("nfe_icms_v400.xml"),
        testing_nfe::FixturePath("nfe_simples_proc_v400.xml"),
        testing_nfe::FixturePath("nfe_servico_reforma_procNFe.xml"),
        testing_nfe::FixturePath("nfe_v310.xml"),
        testing_nfe::FixturePath("nfe_v200.xml"),
        std::string(ZQ_SOURCE_DIR) + "/tests/sefaz/data/nfce_pisespec.xml",
    };
}

inline nfe::xml::XmlDocPtr LerXml(const std::string& texto) {
    std::string erro;
    nfe::xml::XmlDocPtr doc = nfe::xml::ParseXmlSafely(texto, erro);
    EXPECT_TRUE(doc) << erro;
    return doc;
}

}  // namespace sectest
