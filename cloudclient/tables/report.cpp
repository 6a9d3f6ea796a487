#include "cloudclient/tables/report.h"

namespace vq::report {

namespace {

// Built member by member: empty paths go as empty strings.
constexpr const char* kCorpo = R"({"pathXml": "{pathXml}", "pathReport": "{pathReport}", "cancelado": {cancelado}})";

}  // namespace

const Operation NFeGerarReportNFe{
    .name = "Report.NFe.GerarReportNFe",
    .builder = Builder::Plain,
    .verb = Verb::Post,
    .path = "velquarine_report/v1/nfe",
    .body = BodyKind::CompactJson,
    .bodyFormat = kCorpo,
};

const Operation NFeGerarReportCCe{
    .name = "Report.NFe.GerarReportCCe",
    .builder = Builder::Plain,
    .verb = Verb::Post,
    .path = "velquarine_report/v1/nfe/cce",
    .body = BodyKind::CompactJson,
    .bodyFormat = kCorpo,
};

// The content type named again, in place of the default one (same value).
const Operation NFCeGerarReportNFCe{
    .name = "Report.NFCe.GerarReportNFCe",
    .builder = Builder::Plain,
    .verb = Verb::Post,
    .path = "velquarine_report/v1/nfce",
    .headers = {{"Content-Type", "application/json"}},
    .body = BodyKind::CompactJson,
    .bodyFormat = kCorpo,
};

std::vector<const Operation*> All() { return {&NFeGerarReportNFe, &NFeGerarReportCCe, &NFCeGerarReportNFCe}; }

}  // namespace vq::report
