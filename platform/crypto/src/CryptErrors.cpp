/*
 * Keeps the last error of each thread, words error codes and throws them as exceptions.
 * RaiseCryptError stores the code and detail first and builds the exception from that record, so
 * the exception and a later GetLastErrorText on the same thread give the same text until another
 * error is set. Nothing here clears the record when it is read or when the exception is caught.
 */
#include "keurvink/platform/CryptErrors.h"

#include <utility>

namespace keurvink::platform {
namespace {

struct LastError {
    int Code = code::Ok;
    std::string Detail;
};

// One record for each thread, so an error on one thread does not replace another's and no lock is
// needed.
thread_local LastError TheLastError;

}  // namespace

// Cuts spaces, control characters and full stops from the end, in any mixture: "Bad Data.\r\n"
// becomes "Bad Data". A text of nothing else becomes empty.
std::string TrimErrorText(std::string AText)
{
    while (!AText.empty()) {
        // Where char is signed, a UTF-8 byte such as 0xA9 would be negative, count as below a
        // space and be cut off.
        const unsigned char c = static_cast<unsigned char>(AText.back());
        if (c <= ' ' || c == '.') {
            AText.pop_back();
        } else {
            break;
        }
    }
    return AText;
}

std::string ErrorText(int ACode)
{
    switch (ACode) {
    case code::Ok: return "The operation completed successfully";
    case code::FileNotFound: return "The system cannot find the file specified";
    case code::AccessDenied: return "Access is denied";
    case code::InvalidParameter: return "The parameter is incorrect";
    case code::InvalidPassword: return "The specified password is not correct";
    case code::FileCorrupt: return "The file is damaged or was not written by this program";
    case code::BadHash: return "Bad Hash";
    case code::BadKey: return "Bad Key";
    case code::BadLength: return "Bad Length";
    case code::BadData: return "Bad Data";
    case code::BadSignature: return "Invalid Signature";
    case code::BadAlgorithm: return "Invalid algorithm specified";
    case code::BadFlags: return "Invalid flags specified";
    case code::BadKeyState: return "Key not valid for use in specified state";
    case code::NoKey: return "Key does not exist";
    case code::KeysetExists: return "Object already exists";
    case code::BadPublicKey: return "Provider's public key is invalid";
    case code::BadKeyset: return "Keyset does not exist";
    case code::ProviderTypeNotDefined: return "Provider type not defined";
    case code::InternalError: return "An internal error occurred";
    case code::InvalidOid: return "The object identifier is poorly formatted";
    case code::InvalidMessageType: return "Invalid cryptographic message type";
    case code::NotFound: return "Cannot find object or property";
    case code::Exists: return "The object or property already exists";
    case code::NoKeyProperty: return "The certificate does not refer to a private key";
    case code::Asn1Corrupt: return "ASN1 corrupted data";
    case code::Asn1BadTag: return "ASN1 bad tag value met";
    case code::MessageError: return "An error occurred while performing an operation on a cryptographic message";
    case code::UnknownAlgorithm: return "Unknown cryptographic algorithm";
    case code::SignerNotFound: return "Cannot find the original signer";
    case code::UnexpectedMessageType: return "The cryptographic message is not of the expected type";
    case code::NoDecryptCertificate: return "Cannot find the certificate and private key to use for decryption";
    case code::NoSigner: return "The signed cryptographic message does not have a signer for the specified signer index";
    // A code without a text gives an empty string, and an error raised with it and no detail has
    // an empty message.
    default: return {};
    }
}

void SetLastError(int ACode, std::string ADetail)
{
    // Both parts are replaced together, so a detail from an earlier error cannot be shown with the
    // new code.
    TheLastError.Code = ACode;
    TheLastError.Detail = std::move(ADetail);
}

int GetLastError() noexcept
{
    return TheLastError.Code;
}

std::string GetLastErrorText()
{
    // The detail replaces the code's own text and is not added to it; a caller that wants both
    // puts ErrorText into the detail.
    if (!TheLastError.Detail.empty()) {
        return TrimErrorText(TheLastError.Detail);
    }
    return TrimErrorText(ErrorText(TheLastError.Code));
}

void RaiseCryptError(int ACode, std::string ADetail)
{
    SetLastError(ACode, std::move(ADetail));
    throw EclCryptError(GetLastErrorText(), ACode);
}

}  // namespace keurvink::platform
