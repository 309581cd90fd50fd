#pragma once
// What the message operations share: reading a message, wording OpenSSL's
// failures as the platform's codes, and the BIO chain a message's content
// passes through.
#include <openssl/cms.h>

#include <initializer_list>
#include <memory>

#include "OpenSsl.h"
#include "keurvink/Bytes.h"
#include "keurvink/platform/CertStore.h"

namespace keurvink::platform {

using CmsPtr = std::unique_ptr<CMS_ContentInfo, CFree<&::CMS_ContentInfo_free>>;

// A whole message, BER or DER. Anything else, bytes after the message
// included, raises an ASN.1 code.
CmsPtr ParseMessage(TByteSpan AMessage);

// Raises code::UnexpectedMessageType unless the message's content type is
// one of ANids.
void RequireMessageType(const CMS_ContentInfo& AMessage, std::initializer_list<int> ANids);

// Raises EclCryptError for a failed OpenSSL call with OpenSSL's reasons as
// detail: code::UnknownAlgorithm when a reason is an algorithm OpenSSL does
// not know or cannot use, ADefaultCode otherwise.
[[noreturn]] void RaiseMessageError(int ADefaultCode);

// The DER encoding of a message.
TBytes EncodeMessage(const CMS_ContentInfo& AMessage);

// A memory store with the certificates, in order.
HCertStore MemoryStoreOf(const STACK_OF(X509) * ACertificates);

// The chain of BIOs (digests or cipher) that CMS_dataInit puts on a
// message's content. It is freed down to, not including, the caller's own
// content BIO, which stays the caller's.
class TContentChain {
public:
    // AContent: the detached content, or null for the message's own.
    // Raises as RaiseMessageError(ADefaultCode).
    TContentChain(CMS_ContentInfo& AMessage, BIO* AContent, int ADefaultCode);
    ~TContentChain();
    TContentChain(const TContentChain&) = delete;
    TContentChain& operator=(const TContentChain&) = delete;

    BIO* Get() const noexcept { return FChain; }

    // Reads the content through the chain to its end, keeping what was read
    // only when AKeep. A cipher that finds the end wrong (padding, or an
    // authentication tag) raises code::BadData.
    TBytes ReadAll(bool AKeep);
    // Writes the content into the chain, then lets the message take its
    // digests or its encrypted content from it (CMS_dataFinal).
    void WriteAndFinish(TByteSpan AContent);

private:
    CMS_ContentInfo& FMessage;
    BIO* FContent;
    BIO* FChain;
    int FDefaultCode;
};

}  // namespace keurvink::platform
