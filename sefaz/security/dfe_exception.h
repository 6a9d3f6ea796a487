#pragma once
// The exception family of the tax-authority layer: every failure of signing, certificate
// loading, validation and transport is one of these, carrying the Portuguese message.
#include "nfe/exception.h"

class EIbiraDFeException : public EIbiraException {
public:
    using EIbiraException::EIbiraException;
};
