#pragma once
// A façade pointed at a fresh loopback cloud service, with an empty token cache and the
// system clock back in place afterwards.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cloudclient/client.h"
#include "cloudclient/client_auth.h"
#include "fakes/qor_cloud.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace cloudtest {

inline constexpr const char* kEmpresa = "9f1c2a3b-4d5e-4f60-8a7b-0c1d2e3f4a5b";
inline constexpr const char* kChave = "35240512345678000190650010000001231000001234";

class CloudTest : public ::testing::Test {
protected:
    CloudTest() {
        TVelquarineClientAuth::ClearTokenCache();
        client.BaseUrl(service.BaseUrl()).AuthUrl(service.BaseUrl()).IdEmpresa(kEmpresa).Timeout(10000);
    }
    ~CloudTest() override {
        plat::SetClock(nullptr);
        TVelquarineClientAuth::ClearTokenCache();
    }

    // Requests other than the logins, in order.
    std::vector<fakes::RequisicaoNuvem> Resources() const {
        std::vector<fakes::RequisicaoNuvem> out;
        for (auto& r : service.Requisicoes())
            if (r.path != "/velquarine_auth/v1/authenticate") out.push_back(r);
        return out;
    }
    fakes::RequisicaoNuvem Last() const {
        auto all = Resources();
        if (all.empty()) throw std::runtime_error("no request reached the service");
        return all.back();
    }

    fakes::QorCloud service;
    TVelquarineClient client;
};

// A resource client with no operation of its own: runs any row.
inline TVelquarineClientPadrao& Runner(TVelquarineClient& client) { return client.NFCe().NotaFiscal(); }

}  // namespace cloudtest
