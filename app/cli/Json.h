#pragma once
// The tool's JSON: one set of keys for every command that lists
// certificates, named after the certificate's properties.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "keurvink/cert/clCertificate.h"

namespace keurvink::cli {

// AText (UTF-8) as a JSON string literal, quotes included; control
// characters, quotes and backslashes are escaped.
std::string JsonQuoted(std::string_view AText);

// One certificate as a JSON object with the keys below, without a line break.
void SchrijfCertificaatJson(std::ostream& AOut, const TclCertificate& ACertificate);

// The certificates as a JSON array, one object a line:
//   {"IssuedTo", "IssuedBy", "SerialNumber", "ValidFrom", "ValidTo" (ISO 8601
//    local time with offset), "Email", "Subject", "FriendlyName", "Usage"
//    (the extended key usage OIDs; empty permits every use unless NoUsage),
//    "NoUsage" (the certificate may be used for nothing), "PrivateKey" (the
//    key container), "HasPrivateKey" (a usable key of this certificate is
//    present)}
// and "[]" for none, followed by a line break.
void SchrijfCertificatenJson(std::ostream& AOut, const std::vector<const TclCertificate*>& ACertificates);

}  // namespace keurvink::cli
