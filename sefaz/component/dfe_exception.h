#pragma once
// The exception family of the emitter component. Every failure of the component, its
// services and its notes is an EIbiraDFeException (declared with the document layer, whose
// signature template raises it too) or one of these descendants, so one handler catches
// them all.
#include <string>
#include <utility>

#include "nfe/exception.h"

// A failure specific to NF-e documents (notes, keys, protocols).
class EIbiraNFeException : public EIbiraDFeException {
public:
    using EIbiraDFeException::EIbiraDFeException;
};

// The tax authority did not answer within the configured time.
class EIbiraDFeExceptionTimeOut : public EIbiraDFeException {
public:
    using EIbiraDFeException::EIbiraDFeException;
};

// The tax authority's service cannot be reached at all (its name not found, the connection
// refused, the TLS handshake failed): every later call to the same address fails the same
// way. Carries the address as the access failure's place.
class EIbiraDFeExceptionConexao : public EIbiraDFeException, public plat::AccessFailure {
public:
    EIbiraDFeExceptionConexao(const std::string& message, std::string url, std::string reason)
        : EIbiraDFeException(message), plat::AccessFailure(Kind::Service, std::move(url), std::move(reason)) {}
};

// The certificate cannot be loaded from its source (a missing file, a wrong password, a file
// that is no PKCS#12): every operation that needs it fails the same way. Carries the source (the
// file, the address or a description) as the access failure's place.
class EIbiraDFeExceptionCertificado : public EIbiraDFeException, public plat::AccessFailure {
public:
    EIbiraDFeExceptionCertificado(const std::string& message, std::string source, std::string reason)
        : EIbiraDFeException(message), plat::AccessFailure(Kind::Certificate, std::move(source), std::move(reason)) {}
};

// The file of the authorities trusted to vouch for the tax authority's server cannot serve (not
// found, a folder, empty, no certificate in PEM form): no exchange could check the server, so
// none is tried. Carries the file and why.
class EIbiraDFeExceptionAutoridades : public EIbiraDFeException, public plat::AccessFailure {
public:
    EIbiraDFeExceptionAutoridades(const std::string& message, std::string file, std::string reason)
        : EIbiraDFeException(message), plat::AccessFailure(Kind::TrustedAuthorities, std::move(file), std::move(reason)) {}
};

// An ordinal read from a settings file that is not a value of its enumeration.
class EIbiraConversaoEnumeradoException : public EIbiraException {
public:
    using EIbiraException::EIbiraException;
};
