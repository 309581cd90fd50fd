#pragma once
// PEM text as users bring it: read by OpenSSL's own PEM reader, so that a
// file the openssl tool takes is taken here too. Text before, between and
// after the blocks (comment lines, blank lines, the printed form of a
// certificate) is passed over, as are blocks of other kinds (a private key
// beside its certificate). This is not the armour of the store's imports,
// which follows its own stricter rules (keurvink/cert/clArmour.h).
#include <vector>

#include "keurvink/Bytes.h"

namespace keurvink::platform {

enum class TPemKind {
    Certificate,  // "CERTIFICATE", or the older "X509 CERTIFICATE"
    Message,      // "PKCS7" or "CMS"
    RevocationList  // "X509 CRL"
};

// Whether the bytes are PEM text rather than DER: they hold the start of a
// block ("-----BEGIN ") somewhere and do not begin as DER, PKCS#12 and
// PKCS#7 files do (with the tag of a SEQUENCE), in whose bytes those
// characters could stand by chance.
bool IsPemText(TByteSpan AText);

// The decoded content (DER) of every block of that kind, in the order of the
// text; none when there is none. A block that cannot be read (Base64 that
// does not decode, a missing END line, an encrypted block) raises
// EclCryptError with code::Asn1Corrupt, naming the block and OpenSSL's
// reason. The content is not parsed here.
std::vector<TBytes> ReadPemBlocks(TByteSpan AText, TPemKind AKind);

}  // namespace keurvink::platform
