#pragma once
// The reader of one NF-e / NFC-e document into its model TNFe: a bare NFe element, or an
// authorised note in its nfeProc (or procNFe) envelope, whose protNFe also fills procNFe.
//
// The groups are read by the layout's reading walk (nfe/model/layout.h); this reader adds
// only what the layout leaves to it: the roots and the envelope, the infNFe attributes and
// the version that switches the rows, the choice of the ICMS group with the partition and
// substitute re-mapping, the item numbers, the IPI situation a note's direction implies and
// the few substitutes of empty values.
//
// What a note carries is never silently changed: a code the tables do not know is kept as
// read beside the value its reading gives, with an alert (Alertas); each date-time keeps
// the UTC offset it was written with; the protNFe element is kept as received in
// procNFe.XML_prot, as it stands in the envelope. Failures raise: plat::Exception with the reader's message, the
// parser's EIbiraXmlException, EIbiraException of an exact code reading, plat::EConvertError
// of a date or number that does not read.
#include <string>
#include <vector>

#include "nfe/model/nota.h"
#include "nfe/xml/xml_reader.h"

class TNFeXmlReader : public TIbiraXmlReader {
public:
    // `nfe` is the document to fill; the reader does not own it.
    explicit TNFeXmlReader(nfe::nota::TNFe* nfe = nullptr) : nfe_(nfe) {}

    nfe::nota::TNFe* NFe() const { return nfe_; }
    TNFeXmlReader& NFe(nfe::nota::TNFe* nfe) {
        nfe_ = nfe;
        return *this;
    }

    // Reads Arquivo into NFe. Overwrites the members it reads and appends to the lists
    // (a freshly created document is expected). True whenever it does not raise.
    // Read from a file (CarregarArquivo), every refusal names the file.
    bool LerXml() override;

    // One line per code of the last read that the tables do not hold (tag and code named),
    // and one per element inside infNFe that the reader did not read (its path named, and
    // its text): what the model, and so a note written from it, does not keep.
    const std::vector<std::string>& Alertas() const { return alertas_; }

private:
    bool Ler();

    nfe::nota::TNFe* nfe_;
    std::vector<std::string> alertas_;
};

namespace nfe::leitura {
// The layout version of an infNFe versao attribute: trimmed, "." and "," both read as the
// decimal separator, and of several separators only the last kept ("1.2.3" gives 12.3).
// Raises plat::EConvertError for a text that still is not a number.
double VersaoDoTexto(const std::string& texto);
}  // namespace nfe::leitura
