#pragma once
// The two plain models of the local data: a company and an NFC-e note. Each property is
// a getter Foo() and a fluent setter Foo(value).
#include <cstdint>
#include <string>
#include <vector>

#include "app/model/types.h"
#include "platform/datetime.h"

#define ZQ_MODEL_PROPERTY(Class, Type, Name, Initial)                          \
public:                                                                        \
    const Type& Name() const { return Name##_; }                               \
    Class& Name(Type value) {                                                  \
        Name##_ = std::move(value);                                            \
        return *this;                                                          \
    }                                                                          \
                                                                               \
private:                                                                       \
    Type Name##_ = Initial;

// A company of the local database; every field is text and starts empty.
class TZarpelModeloEmpresa {
    // a GUID text in lower case without braces
    ZQ_MODEL_PROPERTY(TZarpelModeloEmpresa, std::string, Id, {})
    ZQ_MODEL_PROPERTY(TZarpelModeloEmpresa, std::string, Nome, {})
    ZQ_MODEL_PROPERTY(TZarpelModeloEmpresa, std::string, NomeFantasia, {})
    // CNPJ digits as stored
    ZQ_MODEL_PROPERTY(TZarpelModeloEmpresa, std::string, NumDocumento, {})
    ZQ_MODEL_PROPERTY(TZarpelModeloEmpresa, std::string, InscricaoEstadual, {})
    ZQ_MODEL_PROPERTY(TZarpelModeloEmpresa, std::string, UF, {})
    // consumer security code, id and code, for homologation and production
    ZQ_MODEL_PROPERTY(TZarpelModeloEmpresa, std::string, CscHomId, {})
    ZQ_MODEL_PROPERTY(TZarpelModeloEmpresa, std::string, CscHomCodigo, {})
    ZQ_MODEL_PROPERTY(TZarpelModeloEmpresa, std::string, CscProdId, {})
    ZQ_MODEL_PROPERTY(TZarpelModeloEmpresa, std::string, CscProdCodigo, {})
    // password of the company's digital certificate, as stored
    ZQ_MODEL_PROPERTY(TZarpelModeloEmpresa, std::string, CertificadoSenha, {})
};

// An NFC-e note as the local database, a dead message or the ERP table gives it.
class TZarpelModeloNotaEletronica {
    ZQ_MODEL_PROPERTY(TZarpelModeloNotaEletronica, std::string, IdEmpresa, {})
    ZQ_MODEL_PROPERTY(TZarpelModeloNotaEletronica, std::string, NumeroRP, {})
    ZQ_MODEL_PROPERTY(TZarpelModeloNotaEletronica, std::string, Serie, {})
    ZQ_MODEL_PROPERTY(TZarpelModeloNotaEletronica, double, NumeroNota, 0)
    // local time; 0 = not set
    ZQ_MODEL_PROPERTY(TZarpelModeloNotaEletronica, plat::TDateTime, DataEmissao, 0)
    ZQ_MODEL_PROPERTY(TZarpelModeloNotaEletronica, double, ValorTotal, 0)
    // the 44-digit access key
    ZQ_MODEL_PROPERTY(TZarpelModeloNotaEletronica, std::string, ChaveEletronica, {})
    ZQ_MODEL_PROPERTY(TZarpelModeloNotaEletronica, TNFCeSituacaoNotaEletronica, Situacao, snEmAberto)
    ZQ_MODEL_PROPERTY(TZarpelModeloNotaEletronica, TNFCeAmbiente, Ambiente, taProducao)
    // the access key under which the note was issued in contingency
    ZQ_MODEL_PROPERTY(TZarpelModeloNotaEletronica, std::string, ChaveContingencia, {})
    ZQ_MODEL_PROPERTY(TZarpelModeloNotaEletronica, std::string, PathXml, {})
    ZQ_MODEL_PROPERTY(TZarpelModeloNotaEletronica, std::string, PathXmlEnvio, {})
    ZQ_MODEL_PROPERTY(TZarpelModeloNotaEletronica, std::string, PathXmlContingencia, {})
    ZQ_MODEL_PROPERTY(TZarpelModeloNotaEletronica, std::string, Protocolo, {})
    ZQ_MODEL_PROPERTY(TZarpelModeloNotaEletronica, bool, Cancelada, false)
    ZQ_MODEL_PROPERTY(TZarpelModeloNotaEletronica, bool, Inutilizada, false)
    // "NORMAL" or "OFFLINE" (contingency), as stored locally
    ZQ_MODEL_PROPERTY(TZarpelModeloNotaEletronica, std::string, FormaEmissao, {})
    // the tax authority's status code
    ZQ_MODEL_PROPERTY(TZarpelModeloNotaEletronica, int32_t, Status, 0)
};

#undef ZQ_MODEL_PROPERTY

// Lists that an operation hands to its caller, owning their items.
using TZarpelModeloEmpresaLista = std::vector<TZarpelModeloEmpresa>;
using TZarpelModeloNotaEletronicaLista = std::vector<TZarpelModeloNotaEletronica>;
