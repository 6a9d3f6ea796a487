#pragma once
// The base exception of the NF-e pack: raised by the exact code readings and by
// whatever in the pack reports a failure outside the emitter component's own family.
#include "platform/exception.h"

class EIbiraException : public plat::Exception {
public:
    using plat::Exception::Exception;
};
