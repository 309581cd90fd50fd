#pragma once
#include <cstdint>
#include <string>

#include "keurvink/Exception.h"

namespace keurvink::platform {

// Status codes of the cryptographic services, numbered as on Windows so that
// callers and stored texts can rely on them.
namespace code {
constexpr int Ok = 0;
constexpr int FileNotFound = 2;                                        // ERROR_FILE_NOT_FOUND
constexpr int AccessDenied = 5;                                        // ERROR_ACCESS_DENIED
constexpr int InvalidParameter = static_cast<int>(0x80070057u);        // E_INVALIDARG
constexpr int InvalidPassword = static_cast<int>(0x80070056u);         // wrong PFX password
constexpr int FileCorrupt = static_cast<int>(0x80070570u);             // damaged store file
constexpr int BadHash = static_cast<int>(0x80090002u);                 // NTE_BAD_HASH
constexpr int BadKey = static_cast<int>(0x80090003u);                  // NTE_BAD_KEY
constexpr int BadLength = static_cast<int>(0x80090004u);               // NTE_BAD_LEN
constexpr int BadData = static_cast<int>(0x80090005u);                 // NTE_BAD_DATA
constexpr int BadSignature = static_cast<int>(0x80090006u);            // NTE_BAD_SIGNATURE
constexpr int BadAlgorithm = static_cast<int>(0x80090008u);            // NTE_BAD_ALGID
constexpr int BadFlags = static_cast<int>(0x80090009u);                // NTE_BAD_FLAGS
constexpr int BadKeyState = static_cast<int>(0x8009000Bu);             // NTE_BAD_KEY_STATE
constexpr int NoKey = static_cast<int>(0x8009000Du);                   // NTE_NO_KEY
constexpr int KeysetExists = static_cast<int>(0x8009000Fu);            // NTE_EXISTS
constexpr int BadPublicKey = static_cast<int>(0x80090015u);            // NTE_BAD_PUBLIC_KEY
constexpr int BadKeyset = static_cast<int>(0x80090016u);               // NTE_BAD_KEYSET
constexpr int ProviderTypeNotDefined = static_cast<int>(0x80090017u);  // NTE_PROV_TYPE_NOT_DEF
constexpr int InternalError = static_cast<int>(0x80090020u);           // NTE_FAIL
constexpr int InvalidOid = static_cast<int>(0x80091003u);              // CRYPT_E_OID_FORMAT
constexpr int InvalidMessageType = static_cast<int>(0x80091004u);      // CRYPT_E_INVALID_MSG_TYPE
constexpr int NotFound = static_cast<int>(0x80092004u);                // CRYPT_E_NOT_FOUND
constexpr int Exists = static_cast<int>(0x80092005u);                  // CRYPT_E_EXISTS
constexpr int NoKeyProperty = static_cast<int>(0x8009200Bu);           // CRYPT_E_NO_KEY_PROPERTY
constexpr int Asn1Corrupt = static_cast<int>(0x80093103u);             // CRYPT_E_ASN1_CORRUPT
constexpr int Asn1BadTag = static_cast<int>(0x8009310Bu);              // CRYPT_E_ASN1_BADTAG
constexpr int MessageError = static_cast<int>(0x80091001u);            // CRYPT_E_MSG_ERROR
constexpr int UnknownAlgorithm = static_cast<int>(0x80091002u);        // CRYPT_E_UNKNOWN_ALGO
constexpr int SignerNotFound = static_cast<int>(0x8009100Eu);          // CRYPT_E_SIGNER_NOT_FOUND
constexpr int UnexpectedMessageType = static_cast<int>(0x8009200Au);   // CRYPT_E_UNEXPECTED_MSG_TYPE
constexpr int NoDecryptCertificate = static_cast<int>(0x8009200Cu);    // CRYPT_E_NO_DECRYPT_CERT
constexpr int NoSigner = static_cast<int>(0x8009200Eu);                // CRYPT_E_NO_SIGNER
}  // namespace code

// The English text of a status code, without trailing blanks, line breaks
// or full stops; empty for a code we do not know.
std::string ErrorText(int ACode);

// The last error of the calling thread, as every failing platform call
// leaves it. A call may add a detail (a file name, a library's reason) that
// then stands in for the code's general text.
void SetLastError(int ACode, std::string ADetail = {});
int GetLastError() noexcept;

// The message text of the last error code, trailing blanks, line breaks and
// full stops cut.
std::string GetLastErrorText();

// Sets the last error and raises EclCryptError with its text and code.
[[noreturn]] void RaiseCryptError(int ACode, std::string ADetail = {});

// Cuts trailing blanks, control characters and full stops.
std::string TrimErrorText(std::string AText);

}  // namespace keurvink::platform
