#pragma once
// The exception family of the emitter component. Every failure of the component, its
// services and its notes is an EIbiraDFeException (declared with the document layer, whose
// signature template raises it too) or one of these descendants, so one handler catches
// them all.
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

// An ordinal read from a settings file that is not a value of its enumeration.
class EIbiraConversaoEnumeradoException : public EIbiraException {
public:
    using EIbiraException::EIbiraException;
};
