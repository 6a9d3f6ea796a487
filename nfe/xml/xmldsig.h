/*
 * XML-DSig, canonicalization and digest algorithm identifiers held as compile-time string views,
 * so callers can append them to text or set them as attribute values directly. The writer's
 * signature output uses the namespace, inclusive C14N, enveloped-signature, RSA-SHA1 and SHA-1
 * entries.
 */
#pragma once
// The algorithm identifiers of XML-DSig that the signature texts name.
#include <string_view>

namespace nfe::dsig {

inline constexpr std::string_view kNamespace = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr std::string_view kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
inline constexpr std::string_view kC14NWithComments = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
inline constexpr std::string_view kExcC14N = "http://www.w3.org/2001/10/xml-exc-c14n#";
inline constexpr std::string_view kExcC14NWithComments = "http://www.w3.org/2001/10/xml-exc-c14n#WithComments";
inline constexpr std::string_view kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
inline constexpr std::string_view kRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
inline constexpr std::string_view kSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
// The SHA-256 and SHA-512 entries come in pairs: a signature method followed by its digest method.
inline constexpr std::string_view kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
inline constexpr std::string_view kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
inline constexpr std::string_view kRsaSha512 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512";
inline constexpr std::string_view kSha512 = "http://www.w3.org/2001/04/xmlenc#sha512";

}  // namespace nfe::dsig
