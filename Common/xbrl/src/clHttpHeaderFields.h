#pragma once
// Header fields as a reader of received requests meets them: lines split
// into fields (RFC 7230 field syntax, folded lines joined), repeated
// fields, and Content-Type with its parameters (RFC 2045, RFC 7231).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "keurvink/xbrl/clHttpRequest.h"

namespace keurvink::headerfields {

// The fields of header lines up to the first empty line. A line that
// begins with a blank or a TAB continues the field before it, joined with
// one blank. AWhere names the header in error texts ("the transport
// header"). Raises EclSoapMessageError: -31 for a line that is no field
// (no colon, a name that is not a token, a control character, a
// continuation before the first field), -32 for more lines or longer lines
// than ALimits allow.
TclHeaderFieldList ReadFields(const std::vector<std::string>& ALines, const TclRequestLimits& ALimits,
                              const std::string& AWhere);

// Fields named in AKnown that appear more than once: those in ASingle
// are -31 (which one counts would be a guess), the others are joined into
// the first, separated by ", ", as HTTP combines repeated fields.
void MergeRepeatedFields(TclHeaderFieldList& AFields, const TStringList& AKnown,
                         std::initializer_list<std::string_view> ASingle, const std::string& AWhere);

// The value of the first field of that name (compared without case);
// empty when there is none.
std::string FindField(const TclHeaderFieldList& AFields, std::string_view AName);

// A Content-Type value: its main value and its parameters, names in lower
// case, values unquoted.
struct TContentType {
    std::string MainValue;
    std::vector<std::pair<std::string, std::string>> Parameters;
    // The value of the parameter (lower-case name); empty when absent.
    std::string Parameter(std::string_view AName) const;
};
// Parameters are "; name=value", the value a token or a quoted string
// with backslash escapes. For senders that do not quote, an unquoted value
// runs to the next ";" and may hold any character. Raises -31 for a
// parameter without a name or "=", an unclosed quoted string, text after
// a quoted string, and a parameter named twice.
TContentType ParseContentType(std::string_view AValue);

// A parameter value as RFC 2045 writes it: a token as it stands, anything
// else (a Content-ID's "<" and "@", a type's "/") as a quoted string.
std::string ParameterValue(std::string_view AValue);

// Whether a main value names XML that holds a SOAP envelope: text/xml or
// application/soap+xml.
bool IsEnvelopeContentType(std::string_view AMainValue);

// Header text from a body's bytes: UTF-8 as it stands, else the ANSI code
// page the message writes part headers in.
std::string HeaderTextOfBytes(std::string_view ABytes);

}  // namespace keurvink::headerfields
