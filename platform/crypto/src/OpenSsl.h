#pragma once
// RAII types and small helpers for the OpenSSL calls of the crypto services.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/CFree.h"

namespace keurvink::platform {

using X509Ptr = std::unique_ptr<X509, CFree<&::X509_free>>;
using X509NamePtr = std::unique_ptr<X509_NAME, CFree<&::X509_NAME_free>>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, CFree<&::EVP_PKEY_free>>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, CFree<&::EVP_PKEY_CTX_free>>;
using EvpMdCtxPtr = std::unique_ptr<EVP_MD_CTX, CFree<&::EVP_MD_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, CFree<&::BIO_free>>;
using Asn1ObjectPtr = std::unique_ptr<ASN1_OBJECT, CFree<&::ASN1_OBJECT_free>>;
using ExtKeyUsagePtr = std::unique_ptr<EXTENDED_KEY_USAGE, CFree<&::EXTENDED_KEY_USAGE_free>>;
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, CFree<&::GENERAL_NAMES_free>>;

// Memory that OpenSSL hands out to be given back with OPENSSL_free (a
// macro, so CFree cannot name it).
struct TOpenSslFree {
    void operator()(void* AMemory) const noexcept { OPENSSL_free(AMemory); }
};

// Drains OpenSSL's error queue of this thread into one line of text.
std::string OpenSslErrorText();
// Drains the error queue, oldest error first, for a caller that looks at
// the reasons before it words them.
std::vector<unsigned long> TakeOpenSslErrors();
std::string OpenSslErrorText(const std::vector<unsigned long>& AErrors);

// The dotted text of an object identifier.
std::string OidText(const ASN1_OBJECT* AObject);

namespace detail {

template <bool Wipe, class T, class F>
TBytes EncodeDerOnce(const T* AObject, F AI2d)
{
    unsigned char* encoded = nullptr;
    const int length = AI2d(AObject, &encoded);
    // Captured only where the copy is wiped (clang warns of an unused capture).
    const auto release = [=](unsigned char* AEncoded) {
        if constexpr (Wipe) {
            ::OPENSSL_clear_free(AEncoded, static_cast<std::size_t>(std::max(length, 0)));
        } else {
            OPENSSL_free(AEncoded);
        }
    };
    const std::unique_ptr<unsigned char, decltype(release)> owned(encoded, release);
    if (length <= 0 || !owned) {
        return {};
    }
    return TBytes(owned.get(), owned.get() + length);
}

}  // namespace detail

// The DER encoding of an object through an i2d function, called once: for
// a key each call goes through an encoder of its own, which costs far more
// than copying what it made.
template <class T, class F>
TBytes EncodeDer(const T* AObject, F AI2d)
{
    return detail::EncodeDerOnce<false>(AObject, AI2d);
}

// The same for a private key: OpenSSL's copy is wiped before it goes back.
template <class T, class F>
TBytes EncodeSecretDer(const T* AObject, F AI2d)
{
    return detail::EncodeDerOnce<true>(AObject, AI2d);
}

// A memory BIO's content as bytes.
TBytes BioBytes(BIO* ABio);

// A name's DER encoding.
TBytes NameDer(const X509_NAME* AName);

// A time as UTC milliseconds since 1970; nullopt when it cannot be read.
std::optional<std::int64_t> UnixMsOf(const ASN1_TIME* ATime);

}  // namespace keurvink::platform
