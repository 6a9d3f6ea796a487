#pragma once
// Certificate functions over OpenSSL 3: PKCS#12 loading, the data read from an X.509
// certificate, dates and the error text of the library.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/datetime.h"

class TDadosCertificado;

namespace sefaz::sec {

struct X509Deleter {
    void operator()(X509* p) const { X509_free(p); }
};
struct EvpPkeyDeleter {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;

// Makes the default and the legacy providers available once per process, so PKCS#12
// files encrypted with RC2 or 3DES (as older tools write them) open. A missing legacy
// module leaves only the modern algorithms.
void EnsureOpenSSLProviders();
// The version text of the loaded library ("OpenSSL 3.0.x ...").
std::string OpenSSLVersionText();

// "Error: %d - %s" of the oldest error in the thread's OpenSSL queue (code 0 and an empty
// text when there is none); the queue is emptied.
std::string OpenSSLErrorText();

struct Pkcs12Contents {
    X509Ptr cert;
    EvpPkeyPtr key;
};
// Reads the certificate and the private key of PKCS#12 bytes; the chain is dropped.
// Raises EIbiraDFeException: a wrong password gives "Erro ao ler informações do
// Certificado.\r\nProvavelmente a senha está errada" and the OpenSSL error text; a file
// whose encryption algorithm this OpenSSL cannot use says so instead of blaming the password.
Pkcs12Contents LoadPkcs12(const std::string& pfxBytes, const std::string& password);
// How many times this process has decoded PKCS#12 bytes (LoadPkcs12), whatever the outcome:
// the measure of how often a certificate is read again.
std::uint64_t Pkcs12Loads();

// Why the file at `path` cannot serve as the PEM file of the authorities a server's certificate
// must chain to, in the operator's words ("não encontrado", "vazio", "é uma pasta, não um
// arquivo", "em formato DER (binário), não PEM", "com chave privada e nenhum certificado", "com
// um bloco PEM danificado (…)", ...); empty when it can: it reads as the TLS layer reads such a
// file (every PEM block in turn, one that does not read failing the whole file) and holds at
// least one certificate.
std::string CABundleProblem(const std::string& path);

// The data of the certificate: serial, thumbprint, subject, issuer, validity, DER in
// Base64, and the CNPJ from the subject or else from the ICP-Brasil otherName.
void ReadCertificateData(X509* cert, TDadosCertificado& data);
// The CNPJ of the ICP-Brasil otherName 2.16.76.1.3.3, or else the CPF of the holder's
// data 2.16.76.1.3.1 (11 characters from the 9th); empty when neither is there.
std::string CnpjFromIcpBrasilOtherName(X509* cert);
// An ASN.1 time (UTCTime under the RFC 5280 century rule, or GeneralizedTime) in local
// time; 0 when unreadable.
plat::TDateTime Asn1TimeToDateTime(const ASN1_TIME* t);
// One-line form of a distinguished name: "C=BR, O=..., CN=...".
std::string X509NameToText(const X509_NAME* name);
// The DER encoding of the certificate.
std::string CertificateDer(X509* cert);

}  // namespace sefaz::sec
