/*
 * Turns the PKCS#8 form of an RSA private key into an OpenSSL key by hand. The DER sequence is
 * split into its fields, each integer becomes a BIGNUM, a parameter builder gathers them under
 * OpenSSL's names, and the "RSA" key type makes the pair from that. Smart pointers own every
 * intermediate, so each early return releases what was made so far. Null is the one answer for any
 * failure, and a key that is returned belongs to the caller.
 */
#include "RsaPrivateKey.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <memory>

#include "keurvink/CFree.h"

namespace keurvink::platform {
namespace {

// The integers of a key are wiped before their memory is given back.
void FreeWiped(ASN1_TYPE* AField)
{
    // The value is a union, so its integer member may be read only after the type has been
    // checked.
    if (AField->type == V_ASN1_INTEGER && AField->value.integer != nullptr) {
        ::OPENSSL_cleanse(AField->value.integer->data, static_cast<std::size_t>(AField->value.integer->length));
    }
    ::ASN1_TYPE_free(AField);
}

struct TFieldsFree {
    void operator()(ASN1_SEQUENCE_ANY* AFields) const noexcept { sk_ASN1_TYPE_pop_free(AFields, FreeWiped); }
};

using BignumPtr = std::unique_ptr<BIGNUM, CFree<&::BN_clear_free>>;
using ParamBuildPtr = std::unique_ptr<OSSL_PARAM_BLD, CFree<&::OSSL_PARAM_BLD_free>>;
using ParamsPtr = std::unique_ptr<OSSL_PARAM, CFree<&::OSSL_PARAM_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, CFree<&::EVP_PKEY_CTX_free>>;

}  // namespace

EVP_PKEY* RsaKeyOfPrivateKeyInfo(const PKCS8_PRIV_KEY_INFO* AInfo)
{
    const ASN1_OBJECT* algorithm = nullptr;
    const unsigned char* data = nullptr;
    int length = 0;
    if (::PKCS8_pkey_get0(&algorithm, &data, &length, nullptr, AInfo) != 1 ||
        ::OBJ_obj2nid(algorithm) != NID_rsaEncryption) {
        return nullptr;
    }
    // RSAPrivateKey ::= SEQUENCE { version 0, n, e, d, p, q, d mod (p-1),
    // d mod (q-1), q^-1 mod p } (RFC 8017); a multi-prime key has version 1
    // and more fields, and is left to the decoders.
    const unsigned char* in = data;
    // The parse moves its input pointer forward, so it gets a copy and data stays at the start for
    // the length check below.
    const std::unique_ptr<ASN1_SEQUENCE_ANY, TFieldsFree> fields(::d2i_ASN1_SEQUENCE_ANY(nullptr, &in, length));
    // The index is the field's place in the sequence, so the order must stay as it is. The version
    // at 0 is checked but not passed on, hence no name.
    static const char* const Names[] = {nullptr,
                                        OSSL_PKEY_PARAM_RSA_N,
                                        OSSL_PKEY_PARAM_RSA_E,
                                        OSSL_PKEY_PARAM_RSA_D,
                                        OSSL_PKEY_PARAM_RSA_FACTOR1,
                                        OSSL_PKEY_PARAM_RSA_FACTOR2,
                                        OSSL_PKEY_PARAM_RSA_EXPONENT1,
                                        OSSL_PKEY_PARAM_RSA_EXPONENT2,
                                        OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    constexpr int FieldCount = sizeof Names / sizeof Names[0];
    // The parse has to end exactly at the last byte: with length 600 and a sequence of 598 bytes,
    // the two left over make the result null.
    if (fields == nullptr || in != data + length || sk_ASN1_TYPE_num(fields.get()) != FieldCount) {
        return nullptr;
    }
    const ParamBuildPtr build(::OSSL_PARAM_BLD_new());
    // The builder keeps pointers to these numbers rather than copies, so they must live until the
    // parameters are made from it.
    BignumPtr numbers[FieldCount];
    for (int i = 0; i < FieldCount; ++i) {
        const ASN1_TYPE* field = sk_ASN1_TYPE_value(fields.get(), i);
        if (field->type != V_ASN1_INTEGER) {
            return nullptr;
        }
        if (i == 0) {
            if (::ASN1_INTEGER_get(field->value.integer) != 0) {
                return nullptr;
            }
            continue;
        }
        // Every number but the public ones lives in the secure heap.
        numbers[i].reset(i <= 2 ? ::BN_new() : ::BN_secure_new());
        // No field of a valid key is zero or negative. A builder that could not be made is also
        // caught here, at the first number.
        if (numbers[i] == nullptr || ::ASN1_INTEGER_to_BN(field->value.integer, numbers[i].get()) == nullptr ||
            ::BN_is_negative(numbers[i].get()) || ::BN_is_zero(numbers[i].get()) || build == nullptr ||
            ::OSSL_PARAM_BLD_push_BN(build.get(), Names[i], numbers[i].get()) != 1) {
            return nullptr;
        }
    }
    const ParamsPtr params(::OSSL_PARAM_BLD_to_param(build.get()));
    const PkeyCtxPtr context(::EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (params == nullptr || context == nullptr || ::EVP_PKEY_fromdata_init(context.get()) != 1 ||
        ::EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1) {
        return nullptr;
    }
    return key;
}

}  // namespace keurvink::platform
