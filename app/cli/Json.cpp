/*
 * Turns certificates into JSON by writing straight to a stream, without building a document in
 * memory first. Text values pass through JsonQuoted, which supplies the surrounding quotes too;
 * booleans are written bare. The array writer calls the object writer per element and adds
 * brackets, commas and line breaks itself, so the object writer also fits inside a larger object,
 * as the keur command uses it.
 */
#include "Json.h"

#include <cstdio>

#include "keurvink/DateTime.h"
#include "keurvink/program/CertificaatSleutel.h"

namespace keurvink::cli {

std::string JsonQuoted(std::string_view AText)
{
    std::string out = "\"";
    for (const char c : AText) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

void SchrijfCertificaatJson(std::ostream& AOut, const TclCertificate& ACertificate)
{
    const TclCertificate& c = ACertificate;
    // HasPrivateKey rests on the order of TSleutel: Aanwezig and every value after it count as
    // true.
    AOut << "{\"IssuedTo\": " << JsonQuoted(c.IssuedTo()) << ", \"IssuedBy\": " << JsonQuoted(c.IssuedBy())
         << ", \"SerialNumber\": " << JsonQuoted(c.SerialNumber())
         << ", \"ValidFrom\": " << JsonQuoted(FormatIso8601Local(c.ValidFrom()))
         << ", \"ValidTo\": " << JsonQuoted(FormatIso8601Local(c.ValidTo())) << ", \"Email\": " << JsonQuoted(c.Email())
         << ", \"Subject\": " << JsonQuoted(c.Subject()) << ", \"FriendlyName\": " << JsonQuoted(c.FriendlyName())
         << ", \"Usage\": " << JsonQuoted(c.Usage()) << ", \"NoUsage\": " << (c.NoUsage() ? "true" : "false")
         << ", \"PrivateKey\": " << JsonQuoted(c.PrivateKey())
         << ", \"HasPrivateKey\": " << (SleutelVan(c) >= TSleutel::Aanwezig ? "true" : "false") << "}";
}

void SchrijfCertificatenJson(std::ostream& AOut, const std::vector<const TclCertificate*>& ACertificates)
{
    AOut << "[";
    for (std::size_t i = 0; i < ACertificates.size(); ++i) {
        AOut << (i == 0 ? "\n  " : ",\n  ");
        SchrijfCertificaatJson(AOut, *ACertificates[i]);
    }
    AOut << (ACertificates.empty() ? "]\n" : "\n]\n");
}

}  // namespace keurvink::cli
