#pragma once
// The program's error type: a message for the operator (in Portuguese where the
// program writes it), raised to the caller and shown as is.
#include <stdexcept>
#include <string>

namespace plat {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// An operation the program deliberately does not provide.
class ENotImplemented : public Exception {
public:
    using Exception::Exception;
};

// A text that does not convert to the number or date asked for.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A file or folder operation that failed; the text names the path and the reason.
class EFileError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace plat
