// Verifying a WS-Security signed SOAP message, as strictly as the strictest
// receivers do: one signature in the receiver's security header, over the
// very Body the receiver reads, by a signer it trusts, with algorithms it
// accepts, and nothing fetched or run on the sender's say.
#include <algorithm>
#include <optional>

#include "clSoapEnvelope.h"
#include "clSoapKeyInfo.h"
#include "clSoapSignatureAlgorithms.h"
#include "clSoapTimestampTimes.h"
#include "keurvink/Base64.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Keys.h"
#include "keurvink/xbrl/clSoapMessage.h"
#include "keurvink/xbrl/clSoapXmlUtils.h"

namespace keurvink {

using platform::TXmlAttribute;
using platform::TXmlDocument;
using platform::TXmlNode;

namespace {

// Both limits bound the work a message can ask for: a 31st reference or a sixth transform is
// refused before any digest is computed.
constexpr std::size_t MaxReferences = 30;
constexpr std::size_t MaxTransforms = 5;
// The length asked for under VerifyStrict; without it, keys down to OldKeyBits pass with a
// warning.
constexpr int MinimumKeyBits = 2048;
constexpr int OldKeyBits = 1024;
constexpr const char* RsaOid = "1.2.840.113549.1.1.1";

[[noreturn]] void Refuse(int ACode, const std::string& AReason)
{
    throw EclSoapMessageError(AReason, ACode);
}

// Compares namespace and local name, so the prefix the sender chose plays no part.
bool Is(const TXmlNode& ANode, std::string_view ANamespace, std::string_view ALocalName)
{
    return ANode.IsElement() && ANode.LocalName() == ALocalName && ANode.NamespaceURI() == ANamespace;
}

// The one child of that name; a missing or repeated one is a malformed
// signature.
TXmlNode OneChild(const TXmlNode& AParent, std::string_view ALocalName)
{
    // Looks at direct children only; an element of that name deeper down does not count.
    const auto found = ChildElements(AParent, soapns::XmlDsig, ALocalName);
    if (found.size() != 1) {
        Refuse(soaperror::SignatureStructure, "The signature does not hold exactly one " + std::string(ALocalName));
    }
    return found.front();
}

// Every element anywhere in the document with that name.
std::vector<TXmlNode> AllElements(const TXmlDocument& ADocument, std::string_view ANamespace,
                                  std::string_view ALocalName)
{
    std::vector<TXmlNode> found;
    for (TXmlNode node = ADocument.DocumentElement(); node; node = NextElement(node)) {
        if (Is(node, ANamespace, ALocalName)) {
            found.push_back(node);
        }
    }
    return found;
}

// The prefix list of an InclusiveNamespaces child, if any.
std::vector<std::string> InclusivePrefixes(const TXmlNode& AMethod)
{
    std::vector<std::string> prefixes;
    for (TXmlNode child = AMethod.FirstChild(); child; child = child.NextSibling()) {
        if (Is(child, soapns::ExcC14N, "InclusiveNamespaces")) {
            const std::string list = child.GetAttribute("PrefixList");
            std::size_t at = 0;
            while (at < list.size()) {
                const std::size_t start = list.find_first_not_of(" \t\r\n", at);
                if (start == std::string::npos) {
                    break;
                }
                // The last prefix has no blank after it, so the search finds nothing and the
                // minimum turns that into the end of the list. "ds  wsu" gives 0 to 2 and then 4
                // to 7.
                const std::size_t end = std::min(list.find_first_of(" \t\r\n", start), list.size());
                prefixes.push_back(list.substr(start, end - start));
                at = end;
            }
        }
    }
    return prefixes;
}

std::string HexText(std::uint32_t AValue)
{
    // "0x", at most eight digits and the terminator take 11 of the 16 characters.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", AValue);
    return text;
}

// The personal and address-book stores of the current user, where a
// certificate named by an identifier is looked for.
const TclCertificate* FindInStores(const TKeyInfoName& AName, std::vector<std::unique_ptr<TclCertificateStore>>& AStores)
{
    for (const char* storeName : {"MY", "AddressBook"}) {
        auto store = std::make_unique<TclCertificateStore>();
        try {
            store->Open(storeName);
        } catch (const std::exception&) {
            // A store that cannot be opened is passed over as if it held no match.
            continue;
        }
        for (int i = 0; i < store->Items().Count(); ++i) {
            const TclCertificate* certificate = store->Items()[i];
            if (AName.Names(*certificate)) {
                // The certificate belongs to its store, so the store is handed to the caller, who
                // must keep AStores for as long as the pointer is used.
                AStores.push_back(std::move(store));
                return certificate;
            }
        }
    }
    return nullptr;
}

}  // namespace

// The pieces of the one signature, read once and checked for shape.
struct TclSoapMessage::TSignatureParts {
    // The nodes point into the document Verify loads; Verify releases that document near its end
    // and uses none of them afterwards.
    TXmlNode Body;
    TXmlNode Security;
    TXmlNode Signature;
    TXmlNode SignedInfo;
    std::vector<std::string> CanonicalPrefixes;
    std::uint32_t SignatureHash = 0;
    std::string SignatureValue;
    std::vector<TXmlNode> References;
};

// Goes from shape to meaning: one signature in the right header, its algorithms, the form of its
// references, then signer, signature value, digests and times. Only after all of these have passed
// are the timestamp, token and addressing taken over and the Security header cut from the item's
// text, so a refused message keeps its text.
void TclSoapMessage::Verify()
{
    CheckXmlData();
    auto* item = static_cast<TclXmlItem*>(Items(0));
    // Held by pointer so that the tree can be released before the new text is built. It is loaded
    // with whitespace kept, because whitespace is part of what was digested.
    auto ownedDocument = std::make_unique<TXmlDocument>();
    TXmlDocument& document = *ownedDocument;
    // The security header remembers where it stands, so that it can go
    // from the sender's text with everything else left as it was.
    if (!document.LoadXml(item->XmlData(), {.KeepWhitespace = true, .SourceRangeDepth = 3})) {
        // Text that does not load as XML gets the same code as a message without a signature.
        Refuse(soaperror::NotSigned, "The message is not signed");
    }
    // Searched through the whole document and before the envelope is looked at, so an unsigned
    // text is reported as not signed whatever its root is.
    const std::vector<TXmlNode> signatures = AllElements(document, soapns::XmlDsig, "Signature");
    if (signatures.empty()) {
        Refuse(soaperror::NotSigned, "The message is not signed");
    }
    TSoapEnvelope envelope = FindSoapEnvelope(document);
    if (signatures.size() > 1) {
        Refuse(soaperror::SignatureStructure, "The message holds more than one signature");
    }
    TSignatureParts parts;
    parts.Body = envelope.Body;
    parts.Signature = signatures.front();
    parts.Security = envelope.Header ? FindSecurityHeader(envelope.Header) : TXmlNode();
    // The signature must be a direct child of that very Security element. Without a header,
    // Security is an empty node and is refused here as well.
    if (!parts.Security || parts.Signature.Parent() != parts.Security) {
        Refuse(soaperror::SignatureStructure, "The signature does not stand in the Security header for the receiver");
    }

    parts.SignedInfo = OneChild(parts.Signature, "SignedInfo");
    const TXmlNode canonicalization = OneChild(parts.SignedInfo, "CanonicalizationMethod");
    // The identifier is compared as a whole, so no variant of the method passes.
    if (canonicalization.GetAttribute("Algorithm") != soapns::ExcC14N) {
        Refuse(soaperror::UnsupportedCanonicalization, "Unsupported canonicalization method");
    }
    parts.CanonicalPrefixes = InclusivePrefixes(canonicalization);
    const TXmlNode signatureMethod = OneChild(parts.SignedInfo, "SignatureMethod");
    const std::string signatureAlgorithm = signatureMethod.GetAttribute("Algorithm");
    const auto signatureHash = DigestTypeOfSignatureMethod(signatureAlgorithm);
    // Any child of the method, such as an HMACOutputLength, refuses it, since nothing here would
    // apply such a parameter.
    if (!signatureHash || signatureMethod.FirstChild()) {
        Refuse(soaperror::AlgorithmRefused, "The signature method " + signatureAlgorithm + " is not accepted");
    }
    parts.SignatureHash = *signatureHash;
    parts.SignatureValue = OneChild(parts.Signature, "SignatureValue").Text();
    parts.References = ChildElements(parts.SignedInfo, soapns::XmlDsig, "Reference");
    if (parts.References.empty()) {
        Refuse(soaperror::SignatureStructure, "The signature holds no reference");
    }
    if (parts.References.size() > MaxReferences) {
        Refuse(soaperror::ReferenceRefused,
               "The signature holds more than " + std::to_string(MaxReferences) + " references");
    }

    // The methods called below fill this in as they go. When one of them raises it is emptied
    // again, so that no half-checked signer or reference list remains.
    FLastVerification = {};
    try {
        FLastVerification.CanonicalizationMethod = soapns::ExcC14N;
        FLastVerification.SignatureMethod = signatureAlgorithm;
        // What the signature asks for is checked before anything is
        // computed; then the signature value, then the digests.
        const auto plans = PlanReferences(parts);
        const TclCertificate& signer = TrustedSigner(document, parts);
        // This pointer outlives the call, which is why TrustedSigner copies a certificate found in
        // a store into FCertificates.
        FLastVerification.Signer = &signer;
        VerifySignedInfo(signer, parts);
        // VerifyReferences runs first, being an argument, so the times are judged only on elements
        // whose digests matched.
        CheckTimestamps(parts, VerifyReferences(document, parts, plans));
    } catch (...) {
        FLastVerification = {};
        throw;
    }

    FTimestamp->Parse(parts.Security, FIdName);
    FSecurityToken->Parse(parts.Security, FIdName);
    FSignatureID = parts.Signature.GetAttribute(FIdName);
    FLastVerification.TimestampCreated = FTimestamp->Created();
    FLastVerification.TimestampExpires = FTimestamp->Expires();
    // The signature goes with the security header that holds it.
    const auto range = parts.Security.SourceRange();
    // The range was taken before this, while the element still stood in the tree. Its removal also
    // serves the fallback below, which writes out the tree.
    envelope.Header.RemoveChild(parts.Security);
    FAddressing->Parse(envelope.Header, FIdName);
    const std::string& text = item->XmlData();
    // Searches back from the close of the start tag to its "<"; attribute values cannot hold a
    // bare "<", so the nearest one is the tag's own.
    const std::size_t start = range ? text.rfind('<', range->StartTagClose) : std::string::npos;
    if (start == std::string::npos || range->End > text.size()) {
        // Without a usable range the tree is written out instead; the result then need not match
        // the sender's text byte for byte outside the header.
        item->SetXmlData(document.Xml());
        return;
    }
    // The tree goes first: a large message is then held twice at most.
    ownedDocument.reset();
    // With 100 characters, start at 20 and End at 60, this joins 0 to 20 and 60 to 100. The result
    // is built apart because text refers to the item's own string, which is replaced only once the
    // new one is complete.
    std::string xml;
    xml.reserve(text.size() - (range->End - start));
    xml.append(text, 0, start).append(text, range->End);
    item->SetXmlData(std::move(xml));
}

// The certificate whose key made the signature, and the reason to trust it:
// the one the caller expects (OnGetCertificate) and which the message must
// not contradict, or one the message names that chains to a trusted root.
const TclCertificate& TclSoapMessage::TrustedSigner(const TXmlDocument& ADocument, const TSignatureParts& AParts)
{
    const TclCertificate* expected = GetCertificate();
    const TKeyInfoName named = ReadKeyInfo(ADocument, AParts.Signature, FIdName, *FCertificates);
    // Refused even when the caller expects a certificate, as this test comes before that one is
    // considered.
    if (named.KeyValueOnly) {
        Refuse(soaperror::SignerNotTrusted, "The signature names its key only by a key value, which proves no signer");
    }
    TclCertificate* signer = nullptr;
    if (expected != nullptr) {
        // A carried certificate must be the expected one, and a name or identifier must fit it. A
        // message that gives neither contradicts nothing and is then checked with the expected
        // key.
        const bool contradicts = (named.Carried != nullptr && !SameCertificate(*named.Carried, *expected)) ||
                                 (named.Names && !named.Names(*expected));
        if (contradicts) {
            Refuse(soaperror::SignerNotTrusted,
                   "The message names another signer (" + named.How + ") than the expected certificate");
        }
        // The caller's choice is itself the ground for trust, so neither SignerTrust nor the chain
        // check below is consulted.
        return *expected;
    }
    // A certificate carried in the message goes first; the stores are searched only when there is
    // just a name or identifier.
    signer = named.Carried;
    if (signer == nullptr && named.Names) {
        // Keeps the matching store open until its certificate has been copied below.
        std::vector<std::unique_ptr<TclCertificateStore>> stores;
        const TclCertificate* found = FindInStores(named, stores);
        if (found == nullptr) {
            Refuse(soaperror::SignerNotTrusted, "No certificate known here matches " + named.How);
        }
        // Kept with the message, as certificates from tokens are.
        signer = FCertificates->Items().AddFrom(*found);
    }
    if (signer == nullptr) {
        Refuse(soaperror::CertificateRequired, "Certificate required to complete operation");
    }
    // The chain is built only for stChain, and any status but 0 refuses the signer. An expected
    // certificate has returned before this point.
    if (SignerTrust == TclSignerTrust::stChain) {
        TclCertificateStore chain;
        if (const std::uint32_t status = chain.Verify(signer); status != 0) {
            Refuse(soaperror::SignerNotTrusted,
                   "The signer's certificate does not chain to a trusted root (trust status " + HexText(status) + ")");
        }
    }
    return *signer;
}

void TclSoapMessage::VerifySignedInfo(const TclCertificate& ASigner, const TSignatureParts& AParts)
{
    std::string text = AParts.SignatureValue;
    std::erase(text, ' ');
    TBytes value = Base64Decode(text);
    // An empty value ends here, before a key is imported or SignedInfo is canonicalized.
    if (value.empty()) {
        Refuse(soaperror::InvalidSignature, "Signature is invalid");
    }
    const auto key = platform::ImportPublicKeyInfo(platform::PublicKeyInfoDer(*ASigner.Context()));
    if (key->AlgorithmOid() != RsaOid) {
        Refuse(soaperror::AlgorithmRefused, "The signer's key is not an RSA key");
    }
    const int bits = key->BitLength();
    FLastVerification.KeyBits = bits;
    // 1023 bits are refused in either mode. 1024 to 2047 are refused under VerifyStrict and
    // otherwise pass with the warning below; from 2048 on there is neither.
    if (bits < OldKeyBits || (bits < MinimumKeyBits && VerifyStrict)) {
        Refuse(soaperror::AlgorithmRefused, "The signer's RSA key of " + std::to_string(bits) +
                                                " bits is too short; at least " + std::to_string(MinimumKeyBits) +
                                                " bits are required");
    }
    if (bits < MinimumKeyBits) {
        FLastVerification.Warnings.push_back("The signer's RSA key has only " + std::to_string(bits) + " bits");
    }
    // Makes a new hash for each attempt instead of reusing one that has already been through a
    // verification. The canonical form is fed to it piece by piece and is not collected here as
    // one string.
    auto hashOf = [&] {
        auto hash = platform::THash::Create(AParts.SignatureHash);
        FCanonicalizer.Canonicalize(AParts.SignedInfo, AParts.CanonicalPrefixes,
                                    [&](TByteSpan APiece) { hash->HashData(APiece); });
        return hash;
    };
    // Both octet orders, as signatures of either style are made: least
    // significant first as the platform takes them, then the standard order.
    try {
        key->VerifySignature(*hashOf(), value);
    } catch (const EclCryptError&) {
        // A value in the standard order, most significant octet first, fails the first attempt and
        // is turned round here. Only an EclCryptError leads to this second try; other exceptions
        // pass through.
        std::reverse(value.begin(), value.end());
        try {
            key->VerifySignature(*hashOf(), value);
        } catch (const EclCryptError& error) {
            // The error reported is that of the second attempt, with the platform's own code; the
            // fixed text stands in when it has no message.
            std::string message = platform::TrimErrorText(error.Message());
            throw EclSoapMessageError(message.empty() ? "CryptVerifySignature error" : message, error.ErrorCode());
        }
    }
}

// Every reference checked for its form before anything is computed: a
// same-document #id, exclusive canonicalization (and the enveloped
// transform), an accepted digest method.
std::vector<TclSoapMessage::TReferencePlan> TclSoapMessage::PlanReferences(const TSignatureParts& AParts)
{
    std::vector<TReferencePlan> plans;
    for (const TXmlNode& reference : AParts.References) {
        TReferencePlan plan;
        const std::string uri = reference.GetAttribute("URI");
        // "#Body-1" passes and gives the identifier "Body-1". An empty URI, which means the whole
        // document, a lone "#", an external address and "#xpointer(...)" are all refused.
        if (uri.size() < 2 || uri[0] != '#' || uri.find_first_of("#()/ ", 1) != std::string::npos) {
            Refuse(soaperror::ReferenceRefused,
                   "The reference \"" + uri + "\" is not a reference by identifier within the message");
        }
        plan.Id = uri.substr(1);
        const auto transformLists = ChildElements(reference, soapns::XmlDsig, "Transforms");
        const auto transforms = transformLists.empty() ? std::vector<TXmlNode>()
                                                       : ChildElements(transformLists.front(), soapns::XmlDsig, "Transform");
        if (transformLists.size() > 1 || transforms.size() > MaxTransforms) {
            Refuse(soaperror::TransformRefused, "The reference to " + plan.Id + " has too many transforms");
        }
        bool canonicalize = false;
        for (const TXmlNode& transform : transforms) {
            const std::string algorithm = transform.GetAttribute("Algorithm");
            // The order matters: enveloped then canonicalization passes, the reverse does not,
            // because canonicalization yields octets from which no signature element can be taken.
            // Each may appear once, so canonicalization is always the last step.
            if (algorithm == soapns::ExcC14N && !canonicalize) {
                canonicalize = true;
                plan.Prefixes = InclusivePrefixes(transform);
            } else if (algorithm == soapns::EnvelopedSignature && !canonicalize && !plan.Enveloped) {
                plan.Enveloped = true;
            } else {
                Refuse(soaperror::TransformRefused, "The transform " + algorithm + " is not accepted");
            }
        }
        // Also reached when there are no transforms at all; XML Signature would then imply
        // inclusive canonicalization, which is not accepted here.
        if (!canonicalize) {
            Refuse(soaperror::TransformRefused, "The reference to " + plan.Id + " names no exclusive canonicalization");
        }
        plan.DigestMethod = OneChild(reference, "DigestMethod").GetAttribute("Algorithm");
        const auto digestType = DigestTypeOfDigestMethod(plan.DigestMethod);
        if (!digestType) {
            Refuse(soaperror::AlgorithmRefused, "The digest method " + plan.DigestMethod + " is not accepted");
        }
        plan.DigestType = *digestType;
        std::string text = OneChild(reference, "DigestValue").Text();
        std::erase(text, ' ');
        // An empty digest is let into the plan and refused in VerifyReferences, before its element
        // is hashed.
        plan.Digest = Base64Decode(text);
        plans.push_back(std::move(plan));
    }
    return plans;
}

// Digests each planned element and returns the nodes themselves. Coverage is then judged by node
// and not by name or identifier: the Body that was found in the envelope must be the very node
// that was digested, so a signed copy of it elsewhere in the message does not count.
std::vector<TXmlNode> TclSoapMessage::VerifyReferences(const TXmlDocument& ADocument, const TSignatureParts& AParts,
                                                       const std::vector<TReferencePlan>& APlans)
{
    std::vector<std::string> identifiers;
    for (const TReferencePlan& plan : APlans) {
        identifiers.push_back(plan.Id);
    }
    const auto identified = FindIdentifiedElements(ADocument, identifiers, FIdName);
    std::vector<TXmlNode> covered;
    for (const TReferencePlan& plan : APlans) {
        const TXmlNode element = SingleIdentifiedElement(identified, plan.Id);
        // The enveloped transform takes the signature out of what is
        // digested; an element that holds the signature needs it.
        bool holdsSignature = false;
        // Climbs from the signature to the root. A reference to the Envelope is met on the way and
        // holds the signature; one to the Body is not met and leaves this false.
        for (TXmlNode node = AParts.Signature; node && !holdsSignature; node = node.Parent()) {
            holdsSignature = node == element;
        }
        if (holdsSignature && !plan.Enveloped) {
            Refuse(soaperror::TransformRefused,
                   "The reference to " + plan.Id + " holds the signature without the enveloped transform");
        }
        if (plan.Digest.empty()) {
            Refuse(soaperror::DigestsDiffer, "Digest values differ");
        }
        auto hash = platform::THash::Create(plan.DigestType);
        // The signature is left out only where the element holds it. Elsewhere an empty node is
        // passed, so an enveloped transform on such an element changes nothing.
        FCanonicalizer.Canonicalize(element, plan.Prefixes, [&](TByteSpan APiece) { hash->HashData(APiece); },
                                    holdsSignature ? AParts.Signature : TXmlNode());
        if (hash->Value() != plan.Digest) {
            Refuse(soaperror::DigestsDiffer, "Digest values differ");
        }
        covered.push_back(element);
        FLastVerification.References.push_back({plan.Id, element.NodeName(), std::string(element.NamespaceURI())});
        FLastVerification.DigestMethods.push_back(plan.DigestMethod);
    }

    // The receiver reads the Body and trusts the Timestamp: the signature
    // must cover those very elements.
    auto isCovered = [&](const TXmlNode& AElement) {
        return std::find(covered.begin(), covered.end(), AElement) != covered.end();
    };
    if (!AParts.Body || !isCovered(AParts.Body)) {
        Refuse(soaperror::NotCovered, "The signature does not cover the message's Body");
    }
    // Each Timestamp directly in the Security header must be covered; a message without one passes
    // this loop.
    for (const TXmlNode& timestamp : ChildElements(AParts.Security, soapns::WsuUtility, "Timestamp")) {
        if (!isCovered(timestamp)) {
            Refuse(soaperror::NotCovered, "The signature does not cover the message's Timestamp");
        }
    }
    return covered;
}

// The message's timestamp is the one in its Security header. A signed one
// anywhere else is held to the same times, and then refused: moving a
// signed timestamp out of the header is how an old message is replayed.
void TclSoapMessage::CheckTimestamps(const TSignatureParts& AParts, const std::vector<TXmlNode>& ACovered)
{
    std::vector<TXmlNode> timestamps = ChildElements(AParts.Security, soapns::WsuUtility, "Timestamp");
    // Two are refused even if both are signed and in time, since it would be open which of them
    // counts.
    if (timestamps.size() > 1) {
        Refuse(soaperror::TimestampOutOfTime, "The Security header holds more than one Timestamp");
    }
    // Moved timestamps join the list so that their times are checked first: an expired one is
    // reported as out of time, one still in time as misplaced.
    bool moved = false;
    for (const TXmlNode& element : ACovered) {
        if (Is(element, soapns::WsuUtility, "Timestamp") && element.Parent() != AParts.Security) {
            timestamps.push_back(element);
            moved = true;
        }
    }
    const std::int64_t now = UtcNowMs(UtcClock);
    // Widened before the multiplication, so that the product is formed in 64 bits.
    const std::int64_t skew = static_cast<std::int64_t>(ClockSkewSeconds) * 1000;
    for (const TXmlNode& timestamp : timestamps) {
        const TTimestampTimes times = ReadTimestampTimes(timestamp);
        // The skew widens the window on both sides. With 300 seconds at 10:00:00, a Created of
        // 10:05:00 passes and 10:05:01 does not; an Expires of 09:55:01 passes and 09:55:00 does
        // not. A time that is absent skips its test.
        if (times.Created && *times.Created > now + skew) {
            Refuse(soaperror::TimestampOutOfTime, "The Timestamp was created in the future");
        }
        if (times.Expires && *times.Expires <= now - skew) {
            Refuse(soaperror::TimestampOutOfTime, "The Timestamp has expired");
        }
        // No skew applies here, as the two times are compared with each other and not with the
        // local clock. Equal times are refused too.
        if (times.Created && times.Expires && *times.Expires <= *times.Created) {
            Refuse(soaperror::TimestampOutOfTime, "The Timestamp expires before it was created");
        }
    }
    if (moved) {
        Refuse(soaperror::TimestampMisplaced, "A signed Timestamp stands outside the Security header");
    }
}

}  // namespace keurvink
