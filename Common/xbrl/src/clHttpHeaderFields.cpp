/*
 * Splits received header lines into name and value fields, joins repeated fields, and takes
 * Content-Type values apart or quotes their parameters for writing. MergeRepeatedFields and
 * FindField work on the list that ReadFields returns, the first of them changing it in place;
 * ParseContentType takes a single value. The functions share no state. Broken syntax leaves
 * through Malformed, while an exceeded limit raises the same exception class with the code
 * RequestTooLarge.
 */
#include "clHttpHeaderFields.h"
#include "keurvink/Strings.h"

#include <algorithm>
#include <cctype>

#include "keurvink/Unicode.h"
#include "keurvink/platform/CodePage.h"
#include "keurvink/xbrl/clSoapMessage.h"
#include "keurvink/xbrl/clSoapXmlUtils.h"

namespace keurvink::headerfields {
namespace {

// Never returns, so code after a failed check may rely on the condition: past the colon test in
// ReadFields, for instance, the colon is a real position.
[[noreturn]] void Malformed(const std::string& AText)
{
    throw EclSoapMessageError(AText, soaperror::MalformedRequest);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsTokenChar(char c)
{
    // ASCII letters and digits only: the locale has no say in HTTP syntax.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An empty text is no token, so a line such as ": x" fails the field name check and ParameterValue
// writes an empty value as a pair of quotes.
bool IsToken(std::string_view AText)
{
    return !AText.empty() && std::all_of(AText.begin(), AText.end(), IsTokenChar);
}

// The result is a view into the caller's text and is valid only as long as that text; callers that
// keep it copy it into a string.
std::string_view Trim(std::string_view AText)
{
    while (!AText.empty() && IsBlank(AText.front())) {
        AText.remove_prefix(1);
    }
    while (!AText.empty() && IsBlank(AText.back())) {
        AText.remove_suffix(1);
    }
    return AText;
}

// A line of outside input as an error text shows it: short, and without
// the control characters that could forge lines of a log or a terminal.
std::string Shown(std::string_view ALine)
{
    std::string shown;
    for (const char c : ALine.substr(0, 60)) {
        // Where char is signed, bytes from 0x80 up are negative and would count as control
        // characters; the cast lets them through unchanged.
        const auto u = static_cast<unsigned char>(c);
        shown += u < 0x20 || u == 0x7F ? '?' : c;
    }
    return "\"" + shown + (ALine.size() > 60 ? "...\"" : "\"");
}

// "the transport header" at the start of a sentence.
std::string Capitalised(std::string AText)
{
    if (!AText.empty()) {
        AText[0] = AsciiToUpper(AText[0]);
    }
    return AText;
}

std::string LineOf(std::size_t AIndex, const std::string& AWhere)
{
    return "Line " + std::to_string(AIndex + 1) + " of " + AWhere;
}

}  // namespace

TclHeaderFieldList ReadFields(const std::vector<std::string>& ALines, const TclRequestLimits& ALimits,
                              const std::string& AWhere)
{
    TclHeaderFieldList fields;
    // Stopping at the first empty line also guarantees that line.front() below has a character to
    // read.
    for (std::size_t i = 0; i < ALines.size() && !ALines[i].empty(); ++i) {
        const std::string& line = ALines[i];
        // The limit is raised to at least 0 before the cast, because a negative one would become a
        // huge unsigned number and switch the check off. With a limit of 2, the third line (i = 2)
        // raises. Folded lines count as lines too.
        if (i >= static_cast<std::size_t>(std::max(ALimits.MaxHeaderLines, 0))) {
            throw EclSoapMessageError(Capitalised(AWhere) + " has more than " +
                                          std::to_string(ALimits.MaxHeaderLines) + " lines",
                                      soaperror::RequestTooLarge);
        }
        if (line.size() > static_cast<std::size_t>(std::max(ALimits.MaxLineLength, 0))) {
            throw EclSoapMessageError(LineOf(i, AWhere) + " is longer than " + std::to_string(ALimits.MaxLineLength) +
                                          " bytes",
                                      soaperror::RequestTooLarge);
        }
        // A line break inside a value would become a header line of its own
        // when the message is written again.
        if (std::any_of(line.begin(), line.end(), [](char c) {
                const auto u = static_cast<unsigned char>(c);
                return (u < 0x20 && c != '\t') || u == 0x7F;
            })) {
            Malformed(LineOf(i, AWhere) + " holds a control character: " + Shown(line));
        }
        // This must come before the colon search, since a continuation may hold a colon of its
        // own, which is part of the value.
        if (IsBlank(line.front())) {
            if (fields.empty()) {
                Malformed(LineOf(i, AWhere) + " continues a field, but no field comes before it");
            }
            const std::string_view more = Trim(line);
            std::string& value = fields.back().Value;
            // "a" continued by "  b" becomes "a b". A value still empty takes the continuation
            // without a leading blank, and a continuation of blanks alone adds nothing.
            if (!more.empty()) {
                value += value.empty() ? std::string(more) : " " + std::string(more);
            }
            continue;
        }
        // Only the first colon separates, so "Host: a:80" gives the name "Host" and the value
        // "a:80".
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) {
            Malformed(LineOf(i, AWhere) + " is not a header field: " + Shown(line));
        }
        // No blank before the colon either: readers that allow one read
        // another field name than readers that do not.
        const std::string_view name = std::string_view(line).substr(0, colon);
        if (!IsToken(name)) {
            Malformed(LineOf(i, AWhere) + " has no valid field name: " + Shown(line));
        }
        fields.push_back({std::string(name), std::string(Trim(std::string_view(line).substr(colon + 1)))});
    }
    return fields;
}

void MergeRepeatedFields(TclHeaderFieldList& AFields, const TStringList& AKnown,
                         std::initializer_list<std::string_view> ASingle, const std::string& AWhere)
{
    auto known = [&AKnown](const std::string& AName) {
        return std::any_of(AKnown.begin(), AKnown.end(), [&](const std::string& k) { return AsciiSameText(k, AName); });
    };
    // Names outside AKnown are skipped before ASingle is consulted, so a single-use field must be
    // listed in both to be refused when repeated.
    for (std::size_t i = 0; i < AFields.size(); ++i) {
        if (!known(AFields[i].Name)) {
            continue;
        }
        for (std::size_t j = i + 1; j < AFields.size();) {
            if (!AsciiSameText(AFields[j].Name, AFields[i].Name)) {
                ++j;
                continue;
            }
            if (std::any_of(ASingle.begin(), ASingle.end(),
                            [&](std::string_view s) { return AsciiSameText(s, AFields[i].Name); })) {
                Malformed(Capitalised(AWhere) + " has the field " + AFields[i].Name + " twice");
            }
            AFields[i].Value += ", " + AFields[j].Value;
            // After the erase the next field has moved to position j, so j stays put. Values a, b
            // and c of one name end as "a, b, c" in the place of the first.
            AFields.erase(AFields.begin() + static_cast<std::ptrdiff_t>(j));
        }
    }
}

// A field that is present with an empty value gives the same result as a missing one.
std::string FindField(const TclHeaderFieldList& AFields, std::string_view AName)
{
    for (const TclHeaderField& field : AFields) {
        if (AsciiSameText(field.Name, AName)) {
            return field.Value;
        }
    }
    return {};
}

std::string TContentType::Parameter(std::string_view AName) const
{
    // The comparison is exact because ParseContentType stores names in lower case; asking for
    // "Charset" finds nothing.
    for (const auto& [name, value] : Parameters) {
        if (name == AName) {
            return value;
        }
    }
    return {};
}

TContentType ParseContentType(std::string_view AValue)
{
    auto malformed = [AValue](const std::string& AReason) {
        Malformed("The Content-Type " + Shown(AValue) + " " + AReason);
    };
    TContentType result;
    // Without a separator, find_first_of gives npos, the largest value, and min turns it into the
    // end of the text.
    std::size_t at = std::min(AValue.find_first_of(",;"), AValue.size());
    result.MainValue = std::string(Trim(AValue.substr(0, at)));
    // A comma ends the main value for old readers; what follows it is no
    // parameter list.
    if (at < AValue.size() && AValue[at] == ',') {
        return result;
    }
    // At the start of each round, at stands on a ";", which is why it is stepped over unread. Each
    // branch below leaves it on the next ";" or at the end.
    while (at < AValue.size()) {
        ++at;  // the ";"
        while (at < AValue.size() && IsBlank(AValue[at])) {
            ++at;
        }
        if (at == AValue.size() || AValue[at] == ';') {
            continue;  // an empty parameter, as a ";" at the end leaves
        }
        const std::size_t equals = AValue.find('=', at);
        const std::size_t semicolon = std::min(AValue.find(';', at), AValue.size());
        // An "=" behind the next ";" belongs to a later parameter: in "text/xml; a; b=1" the
        // parameter a has no value of its own.
        if (equals == std::string_view::npos || equals > semicolon) {
            malformed("has a parameter without a value");
        }
        std::string name(Trim(AValue.substr(at, equals - at)));
        if (!IsToken(name)) {
            malformed("has a parameter without a valid name");
        }
        // Lower case here makes the duplicate check below treat "Charset" and "charset" as one
        // name.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return AsciiToLower(c); });
        at = equals + 1;
        while (at < AValue.size() && IsBlank(AValue[at])) {
            ++at;
        }
        std::string value;
        if (at < AValue.size() && AValue[at] == '"') {
            bool closed = false;
            for (++at; at < AValue.size(); ++at) {
                // The character after a backslash is taken literally, so an escaped quote does not
                // close the string. A backslash as the very last character is kept as text, and
                // the string then counts as unclosed.
                if (AValue[at] == '\\' && at + 1 < AValue.size()) {
                    value += AValue[++at];
                } else if (AValue[at] == '"') {
                    closed = true;
                    ++at;
                    break;
                } else {
                    value += AValue[at];
                }
            }
            if (!closed) {
                malformed("has a quoted string without its closing quote");
            }
            while (at < AValue.size() && IsBlank(AValue[at])) {
                ++at;
            }
            if (at < AValue.size() && AValue[at] != ';') {
                malformed("has text after the quoted value of " + name);
            }
        } else {
            // A slash is accepted without quotes, so type=text/xml gives "text/xml". A quote that
            // is not the first character stays in the value as it is.
            const std::size_t end = std::min(AValue.find(';', at), AValue.size());
            value = std::string(Trim(AValue.substr(at, end - at)));
            at = end;
        }
        if (std::any_of(result.Parameters.begin(), result.Parameters.end(),
                        [&name](const auto& p) { return p.first == name; })) {
            malformed("names the parameter " + name + " twice");
        }
        result.Parameters.emplace_back(std::move(name), std::move(value));
    }
    return result;
}

// The counterpart of the quoted branch in ParseContentType: a"b is written as "a\"b" and read back
// as a"b.
std::string ParameterValue(std::string_view AValue)
{
    if (IsToken(AValue)) {
        return std::string(AValue);
    }
    std::string quoted = "\"";
    for (const char c : AValue) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// Expects the main value alone, as in TContentType::MainValue; a text with parameters still
// attached does not match.
bool IsEnvelopeContentType(std::string_view AMainValue)
{
    return AsciiSameText(AMainValue, "text/xml") || AsciiSameText(AMainValue, "application/soap+xml");
}

std::string HeaderTextOfBytes(std::string_view ABytes)
{
    // UTF-8 is tried first because the ANSI conversion would garble its multi-byte characters.
    // Both ways return UTF-8, so callers need not know which was taken.
    if (IsValidUtf8(ABytes)) {
        return std::string(ABytes);
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(ABytes.data());
    return Utf16ToUtf8(platform::AnsiToText({data, ABytes.size()}));
}

}  // namespace keurvink::headerfields
