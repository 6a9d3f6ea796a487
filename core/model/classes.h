#pragma once
// The two plain models of the local data: a company and an NFC-e note. Each property is
// a getter Foo() and a fluent setter Foo(value).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/property.h"
#include "core/model/types.h"
#include "platform/datetime.h"

// A company of the local database; every field is text and starts empty.
class TZarpelModeloEmpresa {
    // a GUID text in lower case without braces
    ZQ_PROPERTY(TZarpelModeloEmpresa, std::string, Id, {})
    ZQ_PROPERTY(TZarpelModeloEmpresa, std::string, Nome, {})
    ZQ_PROPERTY(TZarpelModeloEmpresa, std::string, NomeFantasia, {})
    // CNPJ digits as stored
    ZQ_PROPERTY(TZarpelModeloEmpresa, std::string, NumDocumento, {})
    ZQ_PROPERTY(TZarpelModeloEmpresa, std::string, InscricaoEstadual, {})
    ZQ_PROPERTY(TZarpelModeloEmpresa, std::string, UF, {})
    // consumer security code, id and code, for homologation and production
    ZQ_PROPERTY(TZarpelModeloEmpresa, std::string, CscHomId, {})
    ZQ_PROPERTY(TZarpelModeloEmpresa, std::string, CscHomCodigo, {})
    ZQ_PROPERTY(TZarpelModeloEmpresa, std::string, CscProdId, {})
    ZQ_PROPERTY(TZarpelModeloEmpresa, std::string, CscProdCodigo, {})
    // password of the company's digital certificate, as stored
    ZQ_PROPERTY(TZarpelModeloEmpresa, std::string, CertificadoSenha, {})
};

// An NFC-e note as the local database, a dead message or the ERP table gives it.
class TZarpelModeloNotaEletronica {
    ZQ_PROPERTY(TZarpelModeloNotaEletronica, std::string, IdEmpresa, {})
    ZQ_PROPERTY(TZarpelModeloNotaEletronica, std::string, NumeroRP, {})
    ZQ_PROPERTY(TZarpelModeloNotaEletronica, std::string, Serie, {})
    ZQ_PROPERTY(TZarpelModeloNotaEletronica, double, NumeroNota, 0)
    // local time; 0 = not set
    ZQ_PROPERTY(TZarpelModeloNotaEletronica, plat::TDateTime, DataEmissao, 0)
    ZQ_PROPERTY(TZarpelModeloNotaEletronica, double, ValorTotal, 0)
    // the 44-digit access key
    ZQ_PROPERTY(TZarpelModeloNotaEletronica, std::string, ChaveEletronica, {})
    ZQ_PROPERTY(TZarpelModeloNotaEletronica, TNFCeSituacaoNotaEletronica, Situacao, snEmAberto)
    ZQ_PROPERTY(TZarpelModeloNotaEletronica, TNFCeAmbiente, Ambiente, taProducao)
    // the access key under which the note was issued in contingency
    ZQ_PROPERTY(TZarpelModeloNotaEletronica, std::string, ChaveContingencia, {})
    ZQ_PROPERTY(TZarpelModeloNotaEletronica, std::string, PathXml, {})
    ZQ_PROPERTY(TZarpelModeloNotaEletronica, std::string, PathXmlEnvio, {})
    ZQ_PROPERTY(TZarpelModeloNotaEletronica, std::string, PathXmlContingencia, {})
    ZQ_PROPERTY(TZarpelModeloNotaEletronica, std::string, Protocolo, {})
    ZQ_PROPERTY(TZarpelModeloNotaEletronica, bool, Cancelada, false)
    ZQ_PROPERTY(TZarpelModeloNotaEletronica, bool, Inutilizada, false)
    // "NORMAL" or "OFFLINE" (contingency), as stored locally
    ZQ_PROPERTY(TZarpelModeloNotaEletronica, std::string, FormaEmissao, {})
    // the tax authority's status code
    ZQ_PROPERTY(TZarpelModeloNotaEletronica, int32_t, Status, 0)
};

// Lists that an operation hands to its caller, owning their items.
using TZarpelModeloEmpresaLista = std::vector<TZarpelModeloEmpresa>;
using TZarpelModeloNotaEletronicaLista = std::vector<TZarpelModeloNotaEletronica>;
