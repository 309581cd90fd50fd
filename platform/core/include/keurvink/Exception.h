#pragma once
#include <exception>
#include <string>

namespace keurvink {

// Root of every error the system raises: a message and nothing else.
class Exception : public std::exception {
public:
    explicit Exception(std::string AMessage);
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

// Index errors of lists; the text is "List index out of bounds (<index>)".
class EListError : public Exception {
public:
    using Exception::Exception;
    static EListError IndexOutOfBounds(long long AIndex);
};

// Errors of the file system and of streams.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// Errors of the cryptographic operations: the platform's text and code
// (a Windows status code such as 0x80092004) or one of the store's own
// negative codes.
class EclCryptError : public Exception {
public:
    EclCryptError(std::string AMessage, int AErrorCode);
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

// The message of any error that reaches a catch-all: our own errors carry
// their message, anything else its what().
std::string ErrorMessage(const std::exception& AError);

}  // namespace keurvink
