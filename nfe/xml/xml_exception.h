#pragma once
// The XML layer's exception: every refusal of a text (its size, its encoding, a declaration, a
// document type declaration) and every failure of the tree, with its Portuguese message.
#include "platform/exception.h"

class EIbiraXmlException : public plat::Exception {
public:
    using plat::Exception::Exception;
};
