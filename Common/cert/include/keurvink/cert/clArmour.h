#pragma once
// Armoured text: Base64 between a header line and a footer line, as
// certificates, requests and keys travel in text files.
#include <string>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/Streams.h"

namespace keurvink {

// One kind of armour: the lines it is written with and the words that
// recognise it (any one of the header words, any one of the footer words).
struct TclArmour {
    std::string Header;
    std::string Footer;
    std::vector<std::string> HeaderWords;
    std::vector<std::string> FooterWords;
};

extern const TclArmour CertificateArmour;
// The platform's private-key blob travels under the PEM label of a PKCS#1
// key, although its content is the blob.
extern const TclArmour PrivateKeyArmour;
// PKCS#10 requests: written under the standard label, read also under the
// one with the word NEW that older Windows wrote.
extern const TclArmour CertificateRequestArmour;
// PKCS#7 messages, under the label that S/MIME tools and OpenSSL both read.
extern const TclArmour MessageArmour;

// Reads from the stream's position to its end. The input is armoured when
// it has at least two lines (split at CR LF, LF or CR), the first contains
// one of the header words and the last one of the footer words (letter case
// significant); then the lines between are Base64-decoded, and a character
// outside the alphabet raises EBase64Error "Wrong symbols in source
// stream.". Otherwise the bytes are returned as they are (DER). Either way
// the stream ends at its end. More than ALimit bytes raise EInputTooLarge.
TBytes ReadArmouredOrDer(TStream& AStream, const TclArmour& AArmour, std::size_t ALimit = DefaultInputLimit);

// Writes the header, the Base64 text in lines of 76 characters and the
// footer, every line ended by CR LF.
void WriteArmoured(TStream& AStream, TByteSpan ABytes, const TclArmour& AArmour);

}  // namespace keurvink
