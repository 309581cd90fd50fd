#pragma once
// What "aanvraag" and "uitgeven" share: the subject a user names with
// options, the key the request or certificate is made for, the usages it
// asks for, and where the result goes.
#include <optional>
#include <string>
#include <vector>

#include "CliCommand.h"
#include "keurvink/Bytes.h"
#include "keurvink/cert/clArmour.h"
#include "keurvink/cert/clCertificateStore.h"

namespace keurvink::cli {

// --cn, --o, --c, --serienummer-veld and --email.
inline const std::vector<std::string> OnderwerpOpties = {"cn", "o", "c", "serienummer-veld", "email"};
// --sleutel and --bits.
inline const std::vector<std::string> SleutelOpties = {"sleutel", "bits"};
// --sleutelgebruik and --uitgebreid-gebruik.
inline const std::vector<std::string> GebruikOpties = {"sleutelgebruik", "uitgebreid-gebruik"};

std::vector<std::string> Samen(std::initializer_list<std::vector<std::string>> ALists);

// The subject as an X.500 name text, in the order a PKIoverheid supplier
// asks for: C, O, SERIALNUMBER, CN, E. --cn is required, and with
// AOrganisatieVerplicht --o and --c too. A value that is empty, too long
// (64 characters, 255 for the e-mail address), holds a control character,
// or a country that is not two letters, raises TCliUsageError.
std::string OnderwerpVan(const TCliOptions& AOptions, bool AOrganisatieVerplicht);

// The key usage byte of --sleutelgebruik (names as OpenSSL writes them:
// digitalSignature, nonRepudiation, keyEncipherment, dataEncipherment,
// keyAgreement, keyCertSign, cRLSign, encipherOnly; "geen" for none), or
// AStandaard without the option. An unknown name raises TCliUsageError.
int SleutelgebruikVan(const TCliOptions& AOptions, int AStandaard);

// The OIDs of --uitgebreid-gebruik (serverAuth, clientAuth, codeSigning,
// emailProtection or dotted OIDs).
TStringList UitgebreidGebruikVan(const TCliOptions& AOptions);

// Points the store at the key the certificate or request is for: the
// container --sleutel names (its key pair decides KeyType), or a new one of
// --bits bits (2048, 3072 or 4096; 2048 without the option) that the store
// makes when it needs it. A container that does not exist, or holds no key,
// raises TCliNegative. True when a new key will be made.
bool KiesSleutel(TclCertificateStore& AStore, const TCliOptions& AOptions);

// Writes a request or certificate (DER), armoured in AArmour with --pem, to
// --uitvoer or standard output ("-"). A file is written as a private file
// (mode 0600, renamed into place, a link refused), as every file of keys
// and certificates; a failure raises Exception in Dutch.
void SchrijfResultaat(const TCliOptions& AOptions, TByteSpan ADer, const TclArmour& AArmour, TCliContext& AContext);

// Where the lines about the result go: standard error when the result
// itself goes to standard output.
std::ostream& Meldingen(const TCliOptions& AOptions, TCliContext& AContext);

}  // namespace keurvink::cli
