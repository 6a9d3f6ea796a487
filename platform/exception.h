#pragma once
// The program's error type: a message for the operator (in Portuguese where the
// program writes it), raised to the caller and shown as is.
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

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

// A failure that says nothing of the item at hand but of what every item needs: a service
// that cannot be reached at all (its name not found, the connection refused, the TLS
// handshake failed), a certificate that cannot be opened (a missing file, a wrong password)
// or a file of trusted authorities that cannot serve (empty, no certificate in it). Every later
// item would fail the same way, so a loop that goes item by item stops at the first one
// instead of repeating it.
//
// Not an exception by itself: an exception type that carries it derives from its own family
// and from this, so the family's handlers still catch it; a loop tells it apart with
// AccessFailureOf.
class AccessFailure {
public:
    enum class Kind { Service, Certificate, TrustedAuthorities };
    // `where`: the service's address, the certificate's or the authorities' file; `reason`:
    // the transport's or the loader's own text, on one line.
    AccessFailure(Kind kind, std::string where, std::string reason)
        : kind_(kind), where_(std::move(where)), reason_(std::move(reason)) {}
    AccessFailure(const AccessFailure&) = default;
    AccessFailure& operator=(const AccessFailure&) = default;
    virtual ~AccessFailure() = default;

    Kind FailureKind() const { return kind_; }
    const std::string& Where() const { return where_; }
    const std::string& Reason() const { return reason_; }

private:
    Kind kind_;
    std::string where_;
    std::string reason_;
};

// The access failure an exception carries; nullptr for any other failure.
inline const AccessFailure* AccessFailureOf(const std::exception& e) { return dynamic_cast<const AccessFailure*>(&e); }

}  // namespace plat
