/*
 * Turns OpenSSL's errors, object identifiers, memory BIOs, names and times into plain C++ values.
 * The results are copies, so they do not depend on the OpenSSL objects they came from. Taking the
 * errors empties the calling thread's queue, so a caller who needs both codes and text takes them
 * once and passes the list on.
 */
#include "OpenSsl.h"

#include <openssl/objects.h>

#include <ctime>

namespace keurvink::platform {

std::vector<unsigned long> TakeOpenSslErrors()
{
    std::vector<unsigned long> errors;
    for (unsigned long error = 0; (error = ::ERR_get_error()) != 0;) {
        errors.push_back(error);
    }
    return errors;
}

std::string OpenSslErrorText(const std::vector<unsigned long>& AErrors)
{
    std::string text;
    for (const unsigned long error : AErrors) {
        char buffer[256];
        ::ERR_error_string_n(error, buffer, sizeof buffer);
        if (!text.empty()) {
            text += "; ";
        }
        text += buffer;
    }
    return text;
}

std::string OpenSslErrorText()
{
    return OpenSslErrorText(TakeOpenSslErrors());
}

std::string OidText(const ASN1_OBJECT* AObject)
{
    char buffer[128];
    const int length = ::OBJ_obj2txt(buffer, sizeof buffer, AObject, 1);
    if (length < 0) {
        return {};
    }
    // The length leaves out the closing zero: 127 characters fit the buffer, while 128 were cut
    // short and need the second call.
    if (static_cast<std::size_t>(length) < sizeof buffer) {
        return std::string(buffer, static_cast<std::size_t>(length));
    }
    // One byte more for the zero that OBJ_obj2txt writes; the resize drops it again.
    std::string big(static_cast<std::size_t>(length) + 1, '\0');
    ::OBJ_obj2txt(big.data(), length + 1, AObject, 1);
    big.resize(static_cast<std::size_t>(length));
    return big;
}

TBytes BioBytes(BIO* ABio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(ABio, &data);
    if (length <= 0 || data == nullptr) {
        return {};
    }
    return TBytes(data, data + length);
}

TBytes NameDer(const X509_NAME* AName)
{
    return EncodeDer(AName, [](const X509_NAME* AValue, unsigned char** AOut) { return ::i2d_X509_NAME(AValue, AOut); });
}

std::optional<std::int64_t> UnixMsOf(const ASN1_TIME* ATime)
{
    std::tm parts{};
    // Null is turned away first because ASN1_TIME_to_tm would take it as the current time.
    if (ATime == nullptr || ::ASN1_TIME_to_tm(ATime, &parts) != 1) {
        return std::nullopt;
    }
    // timegm reads the fields as UTC, whatever the local time zone. The start of 2 January 1970
    // gives 86400 seconds, so 86400000.
    return static_cast<std::int64_t>(::timegm(&parts)) * 1000;
}

}  // namespace keurvink::platform
