/*
 * Each report leaf method hands its own operation row to the shared Gerar, which sends the
 * settings and then resets them.
 */
#include "cloudclient/clients/report.h"

#include "cloudclient/tables/report.h"

void TVelquarineClientReportNFe::GerarReportNFe() { Gerar(vq::report::NFeGerarReportNFe); }

void TVelquarineClientReportNFe::GerarReportCCe() { Gerar(vq::report::NFeGerarReportCCe); }

void TVelquarineClientReportNFCe::GerarReportNFCe() { Gerar(vq::report::NFCeGerarReportNFCe); }
