/*
 * Computes SHA-1 and SHA-256 digests through OpenSSL, returning the raw digest bytes rather than
 * hex text.
 */
#include "platform/digest.h"

#include <openssl/evp.h>

#include "platform/exception.h"

namespace plat {

namespace {

// A one-shot EVP_Digest into a buffer sized for the largest digest; len gives the real length.
std::string Digest(const EVP_MD* md, std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &len, md, nullptr) != 1)
        throw Exception("Falha ao calcular o resumo (digest).");
    return std::string(reinterpret_cast<const char*>(out), len);
}

}  // namespace

std::string Sha1(std::string_view bytes) { return Digest(EVP_sha1(), bytes); }
std::string Sha256(std::string_view bytes) { return Digest(EVP_sha256(), bytes); }

}  // namespace plat
