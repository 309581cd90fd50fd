#include "keurvink/cert/clArmour.h"

#include <algorithm>

#include "keurvink/Base64.h"
#include "keurvink/CryptData.h"
#include "keurvink/Strings.h"

namespace keurvink {

const TclArmour CertificateArmour{
    "-----BEGIN CERTIFICATE-----", "-----END CERTIFICATE-----", {"BEGIN CERTIFICATE"}, {"END CERTIFICATE"}};

const TclArmour PrivateKeyArmour{"-----BEGIN RSA PRIVATE KEY-----",
                                 "-----END RSA PRIVATE KEY-----",
                                 {"BEGIN RSA PRIVATE KEY"},
                                 {"END RSA PRIVATE KEY"}};

const TclArmour CertificateRequestArmour{"-----BEGIN CERTIFICATE REQUEST-----",
                                         "-----END CERTIFICATE REQUEST-----",
                                         {"BEGIN CERTIFICATE REQUEST", "BEGIN NEW CERTIFICATE REQUEST"},
                                         {"END CERTIFICATE REQUEST", "END NEW CERTIFICATE REQUEST"}};

// OpenSSL writes messages as "CMS" too; both labels read.
const TclArmour MessageArmour{
    "-----BEGIN PKCS7-----", "-----END PKCS7-----", {"BEGIN PKCS7", "BEGIN CMS"}, {"END PKCS7", "END CMS"}};

namespace {

bool ContainsAny(const std::string& ALine, const std::vector<std::string>& AWords)
{
    return std::any_of(AWords.begin(), AWords.end(),
                       [&](const std::string& AWord) { return ALine.find(AWord) != std::string::npos; });
}

// Armoured keys are secrets: every copy of the text is wiped when dropped.
struct TWipedTexts {
    std::vector<std::string> Lines;
    std::string Text;
    ~TWipedTexts()
    {
        for (auto& line : Lines) {
            SecureWipe(line.data(), line.size());
        }
        SecureWipe(Text.data(), Text.size());
    }
};

}  // namespace

TBytes ReadArmouredOrDer(TStream& AStream, const TclArmour& AArmour, std::size_t ALimit)
{
    TBytes bytes = AStream.ReadToEndAtMost(ALimit);
    TWipedTexts texts;
    texts.Text = StringOfBytes(bytes);
    texts.Lines = SplitLines(texts.Text);
    const auto& lines = texts.Lines;
    if (lines.size() < 2 || !ContainsAny(lines.front(), AArmour.HeaderWords) ||
        !ContainsAny(lines.back(), AArmour.FooterWords)) {
        return bytes;
    }
    SecureWipe(bytes.data(), bytes.size());
    SecureWipe(texts.Text.data(), texts.Text.size());
    texts.Text.clear();
    std::size_t length = 0;
    for (const auto& line : lines) {
        length += line.size() + 2;
    }
    texts.Text.reserve(length);  // no reallocation leaves a copy behind
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        texts.Text += lines[i];
        texts.Text += "\r\n";
    }
    return Base64Decode(texts.Text);
}

void WriteArmoured(TStream& AStream, TByteSpan ABytes, const TclArmour& AArmour)
{
    TWipedTexts texts;
    std::string body = Base64Encode(ABytes, TBase64Lines::CrLf76);
    texts.Text.reserve(AArmour.Header.size() + body.size() + AArmour.Footer.size() + 6);
    texts.Text += AArmour.Header + "\r\n";
    if (!body.empty()) {
        texts.Text += body;
        texts.Text += "\r\n";
    }
    SecureWipe(body.data(), body.size());
    texts.Text += AArmour.Footer + "\r\n";
    AStream.WriteString(texts.Text);
}

}  // namespace keurvink
