#pragma once
// The choices and settings of the security facade.
#include <string>

#include "nfe/ssl_enums.h"

// The value names as the messages write them ("LT_TLSv1_2", "xsMsXml").
std::string SSLTypeName(TSSLType v);
std::string SSLXmlSignLibName(TSSLXmlSignLib v);
// The OpenSSL digest name ("sha1", "sha256", ...).
std::string SSLDgstName(TSSLDgst v);
