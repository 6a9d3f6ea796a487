#pragma once
// An independent check that a note was read whole: every element and attribute of a
// document is looked up among the layout rows of its group, and the value the model holds
// for it must give back the document's text (numbers compared as numbers, dates with the
// offset they were written with, codes as the tables write them or as kept when unknown).
#include <string>
#include <vector>

#include "nfe/model/layout.h"
#include "nfe/model/nota.h"
#include "nfe/xml/xml_document.h"

namespace testing_nfe {

struct TConferencia {
    std::vector<std::string> divergencias;  // "path: document text / model value"
    std::vector<std::string> semLinha;      // elements no row of their group holds
    std::vector<std::string> semMembro;     // rows the model keeps no member for
    int conferidos = 0;                     // simple values compared
};

// Compares `no` (the element of `grupo`) with `obj`, recursively.
void Conferir(const TIbiraXmlNode& no, const nfe::leiaute::TGrupo& grupo, const void* obj, double versao,
              TConferencia& r, const std::string& caminho = {});

// The note element (bare or in its envelope) and the protocol of a document against the note.
TConferencia ConferirNota(const std::string& xml, const nfe::nota::TNFe& nfe);

}  // namespace testing_nfe
