#pragma once
// The report service's operations: it renders a document from an XML file into a report
// file, both named by paths the service reads and writes itself. These requests carry
// neither an "ambiente" header nor the bearer token.
//
// Arguments: "pathXml", "pathReport" (texts, empty ones sent as empty strings), "cancelado"
// ("true"/"false").
#include <vector>

#include "cloudclient/operation.h"

namespace vq::report {

extern const Operation NFeGerarReportNFe;
extern const Operation NFeGerarReportCCe;
extern const Operation NFCeGerarReportNFCe;

std::vector<const Operation*> All();

}  // namespace vq::report
