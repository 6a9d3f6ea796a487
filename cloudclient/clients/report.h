#pragma once
// The report group's leaves: the cloud's report service renders a document from an XML file
// into a report file, both named by paths that the service itself reads and writes. The
// requests carry neither an "ambiente" header nor the bearer token; nothing is returned.
// The three settings go back to empty, empty and false after every request, also on
// failure.
#include <string>
#include <utility>

#include "cloudclient/client_padrao.h"

template <class Self>
class TVelquarineClientReportPadrao : public TVelquarineClientPadrao {
public:
    using TVelquarineClientPadrao::TVelquarineClientPadrao;

    Self& PathXml(std::string value) {
        FPathXml = std::move(value);
        return static_cast<Self&>(*this);
    }
    Self& PathReport(std::string value) {
        FPathReport = std::move(value);
        return static_cast<Self&>(*this);
    }
    Self& Cancelado(bool value) {
        FCancelado = value;
        return static_cast<Self&>(*this);
    }
    const std::string& PathXml() const { return FPathXml; }
    const std::string& PathReport() const { return FPathReport; }
    bool Cancelado() const { return FCancelado; }

protected:
    // {"pathXml", "pathReport", "cancelado"}, empty paths as empty strings.
    void Gerar(const vq::Operation& operation) {
        Consumindo(
            [&] {
                Executar(operation,
                         {{"pathXml", FPathXml}, {"pathReport", FPathReport}, {"cancelado", vq::BoolArg(FCancelado)}});
            },
            [&] {
                FPathXml.clear();
                FPathReport.clear();
                FCancelado = false;
            });
    }

private:
    std::string FPathXml;
    std::string FPathReport;
    bool FCancelado = false;
};

class TVelquarineClientReportNFe : public TVelquarineClientReportPadrao<TVelquarineClientReportNFe> {
public:
    using TVelquarineClientReportPadrao::TVelquarineClientReportPadrao;

    void GerarReportNFe();
    // The correction letter's report.
    void GerarReportCCe();
};

class TVelquarineClientReportNFCe : public TVelquarineClientReportPadrao<TVelquarineClientReportNFCe> {
public:
    using TVelquarineClientReportPadrao::TVelquarineClientReportPadrao;

    void GerarReportNFCe();
};
