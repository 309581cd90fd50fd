/*
 * Reads names, extensions, serial number, validity and algorithms from a certificate, and converts
 * X.500 names between DER, text and lists of attributes. Functions that take a name's DER go
 * through ParseName, those that take a certificate borrow the name from it, and both then share
 * one worker such as TextOfName or Decoded. What OpenSSL hands out by get functions still belongs
 * to the certificate, so results are copied into strings and byte arrays. Malformed DER raises an
 * error, whereas an absent extension gives nullopt. Enhanced key usage may come from the
 * extension, from a stored property, or from both together.
 */
#include "keurvink/platform/CertInfo.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "CertIndex.h"
#include "CertSupport.h"
#include "OpenSsl.h"
#include "keurvink/Strings.h"
#include "keurvink/Unicode.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink::platform {
namespace {

// One row serves both directions: KeyOfOid when a name is written as text, OidOfKey when text is
// read. A new key therefore needs one entry only.
struct TKeyName {
    const char* Key;
    const char* Oid;
};

// The keys of the X.500 name text.
constexpr TKeyName X500Keys[] = {
    {"CN", "2.5.4.3"},      {"L", "2.5.4.7"},        {"O", "2.5.4.10"},
    {"OU", "2.5.4.11"},     {"E", "1.2.840.113549.1.9.1"}, {"C", "2.5.4.6"},
    {"S", "2.5.4.8"},       {"STREET", "2.5.4.9"},   {"T", "2.5.4.12"},
    {"G", "2.5.4.42"},      {"I", "2.5.4.43"},       {"SN", "2.5.4.4"},
    {"DC", "0.9.2342.19200300.100.1.25"},            {"SERIALNUMBER", "2.5.4.5"},
    {"PostalCode", "2.5.4.17"}, {"Description", "2.5.4.13"}, {"Phone", "2.5.4.20"},
    {"dnQualifier", "2.5.4.46"}, {"UID", "0.9.2342.19200300.100.1.1"},
};

// Returns null for an attribute outside the table; TextOfName then writes the number itself behind
// "OID.".
const char* KeyOfOid(const std::string& AOid)
{
    for (const auto& entry : X500Keys) {
        if (AOid == entry.Oid) {
            return entry.Key;
        }
    }
    return nullptr;
}

// Returns null for an unknown key, which StringToName then tries as a dotted number.
const char* OidOfKey(std::string_view AKey)
{
    for (const auto& entry : X500Keys) {
        if (AsciiSameText(entry.Key, AKey)) {
            return entry.Oid;
        }
    }
    // "EMAIL" is accepted as well, as the Windows parser does.
    if (AKey.size() == 5 && (AKey == "EMAIL" || AKey == "Email" || AKey == "email")) {
        return "1.2.840.113549.1.9.1";
    }
    return nullptr;
}

X509* Cert(const TCertContext& ACertificate)
{
    return ACertificate.Certificate();
}

}  // namespace

// Accepts exactly one name: bytes left over after it count as corrupt, just like a failed decode.
// The caller owns the result, and pointers to its entries are valid only as long as it lives.
X509NamePtr ParseName(TByteSpan ANameDer)
{
    const unsigned char* in = ANameDer.data();
    X509_NAME* name = ::d2i_X509_NAME(nullptr, &in, static_cast<long>(ANameDer.size()));
    if (name == nullptr || in != ANameDer.data() + ANameDer.size()) {
        ::X509_NAME_free(name);
        const std::string reason = OpenSslErrorText();
        RaiseCryptError(code::Asn1Corrupt, ErrorText(code::Asn1Corrupt) + (reason.empty() ? "" : " (" + reason + ")"));
    }
    return X509NamePtr(name);
}

namespace {

// The value of a name attribute as UTF-8 text, or nullopt for a value that
// is not a string.
std::optional<std::string> EntryText(const X509_NAME_ENTRY* AEntry)
{
    const ASN1_STRING* value = ::X509_NAME_ENTRY_get_data(AEntry);
    switch (::ASN1_STRING_type(value)) {
    case V_ASN1_UTF8STRING: case V_ASN1_PRINTABLESTRING: case V_ASN1_IA5STRING:
    case V_ASN1_T61STRING: case V_ASN1_BMPSTRING: case V_ASN1_UNIVERSALSTRING:
    case V_ASN1_VISIBLESTRING: case V_ASN1_NUMERICSTRING: {
        unsigned char* utf8 = nullptr;
        // OpenSSL converts from the string's own character set and allocates the buffer, which has
        // to be freed here after copying. A negative length means the conversion failed.
        const int length = ::ASN1_STRING_to_UTF8(&utf8, value);
        if (length < 0) {
            return std::nullopt;
        }
        std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
        ::OPENSSL_free(utf8);
        return text;
    }
    default:
        return std::nullopt;
    }
}

// A value that cannot be shown as text becomes "#" and the hex of its full encoding, tag and
// length included. A BIT STRING with no unused bits and the octet 05 gives #03020005.
std::string EntryTextOrHex(const X509_NAME_ENTRY* AEntry)
{
    if (auto text = EntryText(AEntry)) {
        return *text;
    }
    const ASN1_STRING* value = ::X509_NAME_ENTRY_get_data(AEntry);
    ASN1_TYPE any{};
    any.type = ::ASN1_STRING_type(value);
    // The wrapper only borrows the string for encoding; nothing here frees it, as it stays part of
    // the name entry.
    any.value.asn1_string = const_cast<ASN1_STRING*>(value);
    const TBytes der = EncodeDer(&any, [](const ASN1_TYPE* t, unsigned char** out) { return ::i2d_ASN1_TYPE(t, out); });
    return "#" + HexOf(der);
}

// Covers the characters that separate parts in the text form and the outer blanks that
// StringToName would trim from an unquoted value. The "#" is in the list too, so the hex form of
// EntryTextOrHex comes out in quotes.
bool NeedsQuotes(const std::string& AValue)
{
    if (AValue.empty() || AValue.front() == ' ' || AValue.back() == ' ') {
        return true;
    }
    return AValue.find_first_of(",+=\"\r\n<>#;") != std::string::npos;
}

// A quote inside the value is doubled, which StringToName undoes: a "b" becomes "a ""b""".
std::string Quoted(const std::string& AValue)
{
    if (!NeedsQuotes(AValue)) {
        return AValue;
    }
    std::string quoted = "\"";
    for (const char c : AValue) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    return quoted + "\"";
}

ASN1_OBJECT* ObjectOf(std::string_view AOid)
{
    // The 1 makes OpenSSL accept dotted numbers only, not names such as "serverAuth". The string
    // copy supplies the terminating zero that a view may lack. The caller owns the object, and
    // gets null for text that is no OID.
    return ::OBJ_txt2obj(std::string(AOid).c_str(), 1);
}

// Serves the extension's content and the stored property alike, since both hold the same DER
// sequence of OIDs. The order of the encoding is kept.
std::vector<std::string> DecodeEku(TByteSpan ADer)
{
    const unsigned char* in = ADer.data();
    ExtKeyUsagePtr usage(::d2i_EXTENDED_KEY_USAGE(nullptr, &in, static_cast<long>(ADer.size())));
    if (!usage) {
        const std::string reason = OpenSslErrorText();
        RaiseCryptError(code::Asn1BadTag, ErrorText(code::Asn1BadTag) + (reason.empty() ? "" : " (" + reason + ")"));
    }
    std::vector<std::string> oids;
    for (int i = 0; i < sk_ASN1_OBJECT_num(usage.get()); ++i) {
        oids.push_back(OidText(sk_ASN1_OBJECT_value(usage.get(), i)));
    }
    return oids;
}

// The simple display name: the first common name, else organisational
// unit, else organisation, else e-mail attribute, else the first attribute.
std::string SimpleDisplayNameOf(const X509_NAME* AName)
{
    for (const int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
        const int index = ::X509_NAME_get_index_by_NID(AName, nid, -1);
        if (index >= 0) {
            // The first kind that is present decides. If its value is not a string the result is
            // empty, and the later kinds are not tried.
            return EntryText(::X509_NAME_get_entry(AName, index)).value_or(std::string());
        }
    }
    if (::X509_NAME_entry_count(AName) > 0) {
        return EntryText(::X509_NAME_get_entry(AName, 0)).value_or(std::string());
    }
    return {};
}

}  // namespace

std::string GetNameString(const TCertContext& ACertificate, std::uint32_t AType, std::uint32_t AFlags)
{
    if (AType == NameTypeFriendlyDisplay) {
        if (auto name = ACertificate.GetProperty(PropFriendlyName)) {
            std::u16string units;
            // The property holds UTF-16 with the low byte first: 41 00 42 00 00 00 gives "AB" once
            // the closing zero is dropped. The bound i + 1 ignores an odd last byte.
            for (std::size_t i = 0; i + 1 < name->size(); i += 2) {
                units += static_cast<char16_t>((*name)[i] | ((*name)[i + 1] << 8));
            }
            while (!units.empty() && units.back() == u'\0') {
                units.pop_back();
            }
            // A friendly name of nothing but zeros counts as absent, so the simple display name is
            // used. When one is found it is returned whatever AFlags says, as the issuer flag
            // matters only for the simple name.
            if (!units.empty()) {
                return Utf16ToUtf8(units);
            }
        }
        AType = NameTypeSimpleDisplay;
    }
    if (AType != NameTypeSimpleDisplay) {
        RaiseCryptError(code::InvalidParameter);
    }
    return SimpleDisplayNameOf((AFlags & NameIssuerFlag) ? ::X509_get_issuer_name(Cert(ACertificate))
                                                         : ::X509_get_subject_name(Cert(ACertificate)));
}

std::string SimpleDisplayName(TByteSpan ANameDer)
{
    return SimpleDisplayNameOf(ParseName(ANameDer).get());
}

namespace {

// Writes the attributes in encoding order, joining those of one RDN. With C in the first set and O
// and CN in the second, the X.500 form is "C=NL, O=A + CN=B", and the reverse flag makes it "O=A +
// CN=B, C=NL".
std::string TextOfName(const X509_NAME* AName, std::uint32_t AStrType)
{
    // The low 16 bits choose the form and the bits above them are flags. A form other than X.500
    // or OID writes the values without keys.
    const std::uint32_t form = AStrType & 0xFFFF;
    std::vector<std::string> rdns;
    int currentSet = -1;
    for (int i = 0; i < ::X509_NAME_entry_count(AName); ++i) {
        const X509_NAME_ENTRY* entry = ::X509_NAME_get_entry(AName, i);
        std::string part;
        const std::string oid = OidText(::X509_NAME_ENTRY_get_object(entry));
        if (form == NameStrX500) {
            const char* key = KeyOfOid(oid);
            part = (key != nullptr ? std::string(key) : "OID." + oid) + "=";
        } else if (form == NameStrOid) {
            part = oid + "=";
        }
        part += Quoted(EntryTextOrHex(entry));
        const int set = ::X509_NAME_ENTRY_set(entry);
        // OpenSSL gives entries of the same RDN the same set number, so a change of number starts
        // a new part.
        if (set == currentSet && !rdns.empty()) {
            rdns.back() += ((AStrType & NameStrNoPlusFlag) ? " " : " + ") + part;
        } else {
            rdns.push_back(std::move(part));
            currentSet = set;
        }
    }
    if (AStrType & NameStrReverseFlag) {
        // Only whole RDNs change places; the attributes within one keep their order.
        std::reverse(rdns.begin(), rdns.end());
    }
    // The semicolon flag wins when the line break flag is set as well.
    const char* separator = (AStrType & NameStrSemicolonFlag) ? "; " : (AStrType & NameStrCrLfFlag) ? "\r\n" : ", ";
    std::string text;
    for (std::size_t i = 0; i < rdns.size(); ++i) {
        if (i > 0) {
            text += separator;
        }
        text += rdns[i];
    }
    return text;
}

}  // namespace

std::string NameToString(TByteSpan ANameDer, std::uint32_t AStrType)
{
    return TextOfName(ParseName(ANameDer).get(), AStrType);
}

std::string SubjectNameToString(const TCertContext& ACertificate, std::uint32_t AStrType)
{
    return TextOfName(::X509_get_subject_name(Cert(ACertificate)), AStrType);
}

// Parses "key=value" parts in one pass, with pos as the shared position, and appends each to the
// name in the order written; it does not reverse them. Text that is empty or blank gives a name
// without attributes. The local helper fail raises InvalidParameter and names the full text.
TBytes StringToName(std::string_view AText)
{
    X509NamePtr name(::X509_NAME_new());
    std::size_t pos = 0;
    int set = -1;
    bool newRdn = true;
    auto fail = [&AText](const std::string& AReason) {
        RaiseCryptError(code::InvalidParameter, "The name \"" + std::string(AText) + "\" cannot be encoded: " + AReason);
    };
    auto skipBlanks = [&]() {
        while (pos < AText.size() && (AText[pos] == ' ' || AText[pos] == '\t' || AText[pos] == '\r' || AText[pos] == '\n')) {
            ++pos;
        }
    };
    skipBlanks();
    while (pos < AText.size()) {
        const std::size_t eq = AText.find('=', pos);
        if (eq == std::string_view::npos) {
            fail("a part has no \"=\"");
        }
        std::string_view key = AText.substr(pos, eq - pos);
        while (!key.empty() && key.back() == ' ') {
            key.remove_suffix(1);
        }
        pos = eq + 1;
        skipBlanks();
        std::string value;
        if (pos < AText.size() && AText[pos] == '"') {
            ++pos;
            for (;;) {
                if (pos >= AText.size()) {
                    fail("a quoted value is not closed");
                }
                if (AText[pos] == '"') {
                    // Two quotes in a row stand for one quote in the value, while a single one
                    // closes it. Separators between the quotes are plain text.
                    if (pos + 1 < AText.size() && AText[pos + 1] == '"') {
                        value += '"';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                value += AText[pos++];
            }
            skipBlanks();
        } else {
            // An unquoted value ends at a comma, semicolon or plus and loses its trailing spaces;
            // the separator itself is left for the end of the loop.
            const std::size_t end = AText.find_first_of(",;+", pos);
            value = std::string(AText.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
            while (!value.empty() && value.back() == ' ') {
                value.pop_back();
            }
            pos = end == std::string_view::npos ? AText.size() : end;
        }
        std::string oid;
        if (const char* known = OidOfKey(key)) {
            oid = known;
        } else if (key.size() > 4 && (key.substr(0, 4) == "OID." || key.substr(0, 4) == "oid.")) {
            oid = std::string(key.substr(4));
        } else {
            oid = std::string(key);
        }
        Asn1ObjectPtr object(::OBJ_txt2obj(oid.c_str(), 1));
        if (!object) {
            ::ERR_clear_error();
            fail("unknown key \"" + std::string(key) + "\"");
        }
        int type = MBSTRING_UTF8;
        // E-mail address and domain component are defined as IA5String. Other values become
        // PrintableString if their characters allow it: "Unit 1" does, while "a@b" has an "@" and
        // stays MBSTRING_UTF8, for which OpenSSL picks the string type itself.
        if (oid == "1.2.840.113549.1.9.1" || oid == "0.9.2342.19200300.100.1.25") {
            type = V_ASN1_IA5STRING;
        } else if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(" '()+,-./:=?", c) != nullptr;
                   })) {
            type = V_ASN1_PRINTABLESTRING;
        }
        if (newRdn) {
            ++set;
        }
        // The -1 before the last argument appends at the end. In the last one, 0 opens a new RDN
        // and -1 joins the RDN of the entry before, which exists because newRdn starts as true.
        if (::X509_NAME_add_entry_by_OBJ(name.get(), object.get(), type,
                                         reinterpret_cast<const unsigned char*>(value.data()),
                                         static_cast<int>(value.size()), -1, newRdn ? 0 : -1) != 1) {
            ::ERR_clear_error();
            fail("the value of \"" + std::string(key) + "\" is not allowed");
        }
        if (pos < AText.size()) {
            // A plus keeps the next attribute in the same RDN, so "O=A + CN=B" gives one set of
            // two.
            newRdn = AText[pos] != '+';
            ++pos;
            skipBlanks();
        }
    }
    return EncodeDer(name.get(), [](const X509_NAME* n, unsigned char** out) { return ::i2d_X509_NAME(n, out); });
}

namespace {

// Gives one inner list for each RDN, grouped by set number as in TextOfName. Text values are UTF-8
// bytes whatever their type in the encoding.
TDecodedName Decoded(const X509_NAME* AName)
{
    TDecodedName decoded;
    int currentSet = -1;
    for (int i = 0; i < ::X509_NAME_entry_count(AName); ++i) {
        const X509_NAME_ENTRY* entry = ::X509_NAME_get_entry(AName, i);
        if (::X509_NAME_ENTRY_set(entry) != currentSet || decoded.empty()) {
            decoded.emplace_back();
            currentSet = ::X509_NAME_ENTRY_set(entry);
        }
        TRdnAttribute attribute;
        attribute.Oid = OidText(::X509_NAME_ENTRY_get_object(entry));
        if (auto text = EntryText(entry)) {
            attribute.Value = BytesOf(*text);
        } else {
            // A value that is not text is given as its content octets without tag and length,
            // unlike the hex form in TextOfName, which includes them.
            const ASN1_STRING* value = ::X509_NAME_ENTRY_get_data(entry);
            const unsigned char* data = ::ASN1_STRING_get0_data(value);
            attribute.Value.assign(data, data + ::ASN1_STRING_length(value));
        }
        decoded.back().push_back(std::move(attribute));
    }
    return decoded;
}

}  // namespace

TDecodedName DecodeName(TByteSpan ANameDer)
{
    return Decoded(ParseName(ANameDer).get());
}

TDecodedName DecodeSubjectName(const TCertContext& ACertificate)
{
    return Decoded(::X509_get_subject_name(Cert(ACertificate)));
}

TBytes SubjectNameDer(const TCertContext& ACertificate)
{
    return EncodeDer(::X509_get_subject_name(Cert(ACertificate)),
                     [](const X509_NAME* n, unsigned char** out) { return ::i2d_X509_NAME(n, out); });
}

TBytes IssuerNameDer(const TCertContext& ACertificate)
{
    return EncodeDer(::X509_get_issuer_name(Cert(ACertificate)),
                     [](const X509_NAME* n, unsigned char** out) { return ::i2d_X509_NAME(n, out); });
}

// Returns the content of the first extension with this OID, without the OCTET STRING header, as a
// copy. Text that is no dotted OID gives nullopt, the same as an extension that is absent.
std::optional<TBytes> FindExtension(const TCertContext& ACertificate, std::string_view AOid)
{
    Asn1ObjectPtr object(ObjectOf(AOid));
    if (!object) {
        ::ERR_clear_error();
        return std::nullopt;
    }
    const int index = ::X509_get_ext_by_OBJ(Cert(ACertificate), object.get(), -1);
    if (index < 0) {
        return std::nullopt;
    }
    const ASN1_OCTET_STRING* data = ::X509_EXTENSION_get_data(::X509_get_ext(Cert(ACertificate), index));
    const unsigned char* bytes = ::ASN1_STRING_get0_data(data);
    return TBytes(bytes, bytes + ::ASN1_STRING_length(data));
}

std::vector<TAltNameEntry> DecodeAltName(TByteSpan AExtensionValue)
{
    const unsigned char* in = AExtensionValue.data();
    GeneralNamesPtr names(::d2i_GENERAL_NAMES(nullptr, &in, static_cast<long>(AExtensionValue.size())));
    if (!names) {
        const std::string reason = OpenSslErrorText();
        RaiseCryptError(code::Asn1Corrupt, ErrorText(code::Asn1Corrupt) + (reason.empty() ? "" : " (" + reason + ")"));
    }
    std::vector<TAltNameEntry> entries;
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        TAltNameEntry entry;
        // OpenSSL's type equals the context tag of the GeneralName, and the result counts one
        // higher: a DNS name has tag 2 and gives 3.
        entry.Choice = name->type + 1;
        // These three choices are stored as IA5String and can be copied as text. Entries of
        // another choice keep an empty Text but are still listed, so positions match the encoding.
        if (name->type == GEN_EMAIL || name->type == GEN_DNS || name->type == GEN_URI) {
            const ASN1_IA5STRING* text = name->d.ia5;
            entry.Text.assign(reinterpret_cast<const char*>(::ASN1_STRING_get0_data(text)),
                              static_cast<std::size_t>(::ASN1_STRING_length(text)));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Returns the content octets only, without the INTEGER's tag and length. The result is empty if
// the header walk does not find the fields.
TBytes SerialNumberDer(const TCertContext& ACertificate)
{
    // Read from the encoding itself: the parsed integer drops the leading
    // zero octet that a positive serial with its top bit set carries.
    const auto fields = TbsFieldsOf(ACertificate.Encoded());
    return fields ? TBytes(fields->Serial.begin(), fields->Serial.end()) : TBytes();
}

// Reverses the big-endian octets of the encoding, so 00 9A 01 becomes 01 9A 00; a leading zero
// octet ends up last and is kept.
TBytes SerialNumberLsbFirst(const TCertContext& ACertificate)
{
    TBytes serial = SerialNumberDer(ACertificate);
    std::reverse(serial.begin(), serial.end());
    return serial;
}

std::optional<std::int64_t> NotBeforeUnixMs(const TCertContext& ACertificate)
{
    return UnixMsOf(::X509_get0_notBefore(Cert(ACertificate)));
}

std::optional<std::int64_t> NotAfterUnixMs(const TCertContext& ACertificate)
{
    return UnixMsOf(::X509_get0_notAfter(Cert(ACertificate)));
}

long CertificateVersion(const TCertContext& ACertificate)
{
    // X.509 numbers versions from zero, so a version 3 certificate gives 2.
    return ::X509_get_version(Cert(ACertificate));
}

std::string SignatureAlgorithmOid(const TCertContext& ACertificate)
{
    // Both pointers refer into the certificate and are not freed here.
    const X509_ALGOR* algorithm = nullptr;
    ::X509_get0_signature(nullptr, &algorithm, Cert(ACertificate));
    const ASN1_OBJECT* object = nullptr;
    ::X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    return OidText(object);
}

std::string PublicKeyAlgorithmOid(const TCertContext& ACertificate)
{
    ASN1_OBJECT* object = nullptr;
    ::X509_PUBKEY_get0_param(&object, nullptr, nullptr, nullptr, ::X509_get_X509_PUBKEY(Cert(ACertificate)));
    return OidText(object);
}

// Gives the whole SubjectPublicKeyInfo, algorithm and key bits together, which is the form
// EncodeSubjectKeyIdentifier takes.
TBytes PublicKeyInfoDer(const TCertContext& ACertificate)
{
    return EncodeDer(::X509_get_X509_PUBKEY(Cert(ACertificate)),
                     [](const X509_PUBKEY* k, unsigned char** out) { return ::i2d_X509_PUBKEY(k, out); });
}

std::string FindOidName(std::string_view AOid)
{
    Asn1ObjectPtr object(ObjectOf(AOid));
    if (!object) {
        ::ERR_clear_error();
        return {};
    }
    const int nid = ::OBJ_obj2nid(object.get());
    if (nid == NID_undef) {
        return {};
    }
    const char* name = ::OBJ_nid2ln(nid);
    return name != nullptr ? name : std::string();
}

// Raises NotFound only if no source has a list. An empty list is a valid answer and is returned as
// such.
std::vector<std::string> GetEnhancedKeyUsage(const TCertContext& ACertificate, std::uint32_t AFlags)
{
    auto oids = FindEnhancedKeyUsage(ACertificate, AFlags);
    if (!oids) {
        RaiseCryptError(code::NotFound);
    }
    return std::move(*oids);
}

// Callers must tell nullopt from an empty list: the first means that no consulted source has a
// list, the second can mean that extension and property share no usage. Each flag limits the
// search to one source; with both set, neither is read and the result is nullopt.
std::optional<std::vector<std::string>> FindEnhancedKeyUsage(const TCertContext& ACertificate, std::uint32_t AFlags)
{
    std::optional<std::vector<std::string>> fromExtension;
    std::optional<std::vector<std::string>> fromProperty;
    if ((AFlags & EkuPropertyOnly) == 0) {
        const int index = ::X509_get_ext_by_NID(Cert(ACertificate), NID_ext_key_usage, -1);
        if (index >= 0) {
            const ASN1_OCTET_STRING* data = ::X509_EXTENSION_get_data(::X509_get_ext(Cert(ACertificate), index));
            fromExtension = DecodeEku(TByteSpan(::ASN1_STRING_get0_data(data),
                                                static_cast<std::size_t>(::ASN1_STRING_length(data))));
        }
    }
    if ((AFlags & EkuExtensionOnly) == 0) {
        if (auto property = ACertificate.GetProperty(PropEnhKeyUsage)) {
            fromProperty = DecodeEku(*property);
        }
    }
    if (!fromExtension) {
        return fromProperty;
    }
    if (!fromProperty) {
        return fromExtension;
    }
    // With both sources present a usage must be in each: extension {A, B} and property {B, C} give
    // {B}. The order is the extension's.
    std::vector<std::string> both;
    for (const auto& oid : *fromExtension) {
        if (std::find(fromProperty->begin(), fromProperty->end(), oid) != fromProperty->end()) {
            both.push_back(oid);
        }
    }
    return both;
}

TBytes EncodeEnhancedKeyUsage(const std::vector<std::string>& AOids)
{
    ExtKeyUsagePtr usage(sk_ASN1_OBJECT_new_null());
    for (const auto& oid : AOids) {
        ASN1_OBJECT* object = ObjectOf(oid);
        if (object == nullptr) {
            ::ERR_clear_error();
            RaiseCryptError(code::InvalidOid, ErrorText(code::InvalidOid) + ": \"" + oid + "\"");
        }
        // The list takes over the object and frees it with itself, so it is not released here.
        sk_ASN1_OBJECT_push(usage.get(), object);
    }
    return EncodeDer(usage.get(), [](const EXTENDED_KEY_USAGE* u, unsigned char** out) {
        return ::i2d_EXTENDED_KEY_USAGE(u, out);
    });
}

void SetEnhancedKeyUsage(TCertContext& ACertificate, const std::vector<std::string>& AOids)
{
    // Stored as the same DER that the extension holds, which is what FindEnhancedKeyUsage decodes
    // when it reads the property.
    ACertificate.SetProperty(PropEnhKeyUsage, EncodeEnhancedKeyUsage(AOids));
}

}  // namespace keurvink::platform
