#pragma once
// The base exception of the NF-e pack: raised by the exact code readings and by
// whatever in the pack reports a failure outside the emitter component's own family.
#include "platform/exception.h"

class EIbiraException : public plat::Exception {
public:
    using plat::Exception::Exception;
};

// The exception family of the tax-authority layer: every failure of signing, certificate
// loading, validation and transport is one of these, carrying the Portuguese message. It is
// declared here because the signature template of the document utilities raises it too.
class EIbiraDFeException : public EIbiraException {
public:
    using EIbiraException::EIbiraException;
};
