/*
 * Supplies SOAP envelopes as ready-made text for tests: one fixed request, and a table whose rows
 * pair the raw bytes of a message with what a test needs to know about them. Two helpers feed the
 * table: one recodes a row to UTF-16, the other writes the validity times of the rows that carry a
 * Timestamp. Each row holds the marker PAYLOAD once, in the row's own encoding. The table is built
 * anew on each call, so a test that holds it for more than five minutes works with expired
 * Timestamps.
 */
#pragma once
// Envelopes as the tests of the SOAP message and the program use them: the
// dummy delivery request of the certificate test, and a table of envelope
// shapes that SOAP tools, editors and .NET-, Java- and C-style stacks write.
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

namespace keurvink::test {

// Nine lines joined by CR LF, 348 characters.
inline const std::string DummyRequest =
    "<?xml version=\"1.0\"?>\r\n"
    "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
    " <soapenv:Header>\r\n"
    " </soapenv:Header>\r\n"
    " <soapenv:Body xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\" "
    "wsu:Id=\"IdBody\">\r\n"
    "  <aanleverRequest>\r\n"
    "  </aanleverRequest>\r\n"
    " </soapenv:Body>\r\n"
    "</soapenv:Envelope>";

// The table fills the rows by position, so a field put in between would shift the values after it.
// Trailing fields may be left out, as HasTimestamp is in the rows without one.
struct TEnvelopeShape {
    const char* Name;
    // Raw bytes rather than characters: the UTF-16 row holds zero bytes, so its length must come
    // from the string and not from a terminator. A plain search for PAYLOAD misses that row, since
    // a zero byte follows each letter there.
    std::string Bytes;  // the file as the user has it; the Body holds the text PAYLOAD
    // Identifiers a caller may name besides the Body and the Timestamp.
    std::vector<std::string> References;
    // The sender's Security header holds a Timestamp.
    bool HasTimestamp = false;
};

// UTF-16 little-endian with a byte-order mark, from UTF-8 text of ASCII and
// Latin-1 letters.
inline std::string Utf16Le(const std::string& AUtf8)
{
    // U+FEFF with the low byte first. It stands in front even when the text is empty, so the
    // result is never shorter than two bytes.
    std::string out = "\xFF\xFE";
    for (std::size_t i = 0; i < AUtf8.size(); ++i) {
        auto c = static_cast<unsigned char>(AUtf8[i]);
        unsigned code = c;
        // A byte from 0xC0 up is taken as the start of a two-byte sequence: five bits from it and
        // six from the next byte, which the loop then skips. C3 A9 gives (0x03 << 6) | 0x29 =
        // 0xE9. Characters of three or four bytes do not fit this rule, so callers have to pass
        // text below U+0800.
        if (c >= 0xC0) {
            code = ((c & 0x1F) << 6) | (static_cast<unsigned char>(AUtf8[++i]) & 0x3F);
        }
        // Low byte first, to agree with the mark: 0xE9 becomes E9 00 and the letter P becomes 50
        // 00.
        out += static_cast<char>(code & 0xFF);
        out += static_cast<char>(code >> 8);
    }
    return out;
}

// The time ASeconds from now as xsd:dateTime in UTC with milliseconds, as
// .NET writes it.
inline std::string UtcTimeFromNow(int ASeconds)
{
    const std::time_t at = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + ASeconds;
    std::tm utc{};
    ::gmtime_r(&at, &utc);
    // The pattern gives 24 characters for a four-digit year: 10 for the date, 1 for T, 8 for the
    // time, 4 for .000 and 1 for Z. The milliseconds are fixed text, as tm holds none, so the time
    // is cut to the whole second.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
    return text;
}

// Every shape the signer accepts; the timestamps in them are fresh when
// the table is made, valid for five minutes.
inline std::vector<TEnvelopeShape> EnvelopeShapes()
{
    // The namespace, not the prefix, tells the SOAP version of a row. The rows bind this one to
    // soapenv, s, S, SOAP-ENV and the default namespace, so code that looks for one fixed prefix
    // fails on some of them.
    const std::string soap11 = "http://schemas.xmlsoap.org/soap/envelope/";
    const std::string soap12 = "http://www.w3.org/2003/05/soap-envelope";
    // Holds both the Id attribute and the Timestamp element. One row binds the usual prefix wsu to
    // another namespace and one has a plain Id in no namespace, so the prefix alone proves nothing
    // about an attribute.
    const std::string wsu = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
    const std::string wsse = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
    // Uses the prefix soapenv without declaring it, so it fits only rows whose envelope binds that
    // prefix, and it leaves the element open for the row to close. The Id may stand before the
    // declaration of its prefix, since a declaration holds for the whole start tag.
    const std::string body11 = "<soapenv:Body wsu:Id=\"IdBody\" xmlns:wsu=\"" + wsu + "\">";
    // The prefix u has to be bound by the row around it: the SOAP 1.2 row does so on the envelope,
    // the SOAP 1.1 row on the Timestamp itself. Made at 12:00:00, the text runs from 12:00:00 to
    // 12:05:00.
    const std::string times = "<u:Created>" + UtcTimeFromNow(0) + "</u:Created><u:Expires>" + UtcTimeFromNow(300) +
                              "</u:Expires>";
    // Several rows depend on exact bytes. The space after a hexadecimal escape ends it: \x80 12 is
    // one byte, a space and 12, where without the space the digits would join the escape. In the
    // CR LF row an XML parser reads each line end as one line feed, and as a space within an
    // attribute, so the value x CR LF y reads as x y. A carriage return written as a character
    // reference is kept. An empty list of References goes with a Body that has no Id.
    return {
        {"namespaces declared on the envelope, used in the body",
         "<soapenv:Envelope xmlns:soapenv=\"" + soap11 + "\" xmlns:web=\"http://www.webserviceX.NET/\" xmlns:wsu=\"" +
             wsu + "\"><soapenv:Header/><soapenv:Body wsu:Id=\"IdBody\"><web:GetQuote><web:symbol>PAYLOAD"
                   "</web:symbol></web:GetQuote></soapenv:Body></soapenv:Envelope>",
         {"IdBody"}},
        {"an unused declaration on the body, prefixes differing only in case",
         "<soapenv:Envelope xmlns:soapenv=\"" + soap11 + "\"><soapenv:Body xmlns:unused=\"urn:unused\" wsu:Id=\"IdBody\" "
             "xmlns:wsu=\"" + wsu + "\"><a:x xmlns:a=\"urn:lower\" xmlns:A=\"urn:upper\"><A:y a:k=\"1\" A:k=\"2\">"
             "PAYLOAD</A:y></a:x></soapenv:Body></soapenv:Envelope>",
         {"IdBody"}},
        {"WCF: SOAP 1.2, prefixes s, u and o, mustUnderstand, the sender's Timestamp, Ids on both",
         "<s:Envelope xmlns:s=\"" + soap12 + "\" xmlns:u=\"" + wsu + "\"><s:Header><o:Security s:mustUnderstand=\"1\" "
             "xmlns:o=\"" + wsse + "\"><u:Timestamp u:Id=\"_0\">" + times + "</u:Timestamp></o:Security></s:Header>"
             "<s:Body u:Id=\"_1\"><GetData xmlns=\"http://tempuri.org/\"><value>PAYLOAD</value></GetData></s:Body>"
             "</s:Envelope>",
         {"_1", "_0"},
         true},
        {"WCF: SOAP 1.1, the sender's Timestamp, no Id on the Body or the Timestamp",
         "<s:Envelope xmlns:s=\"" + soap11 + "\"><s:Header><o:Security s:mustUnderstand=\"1\" xmlns:o=\"" + wsse +
             "\"><u:Timestamp xmlns:u=\"" + wsu + "\">" + times + "</u:Timestamp></o:Security>"
             "<Action s:mustUnderstand=\"1\" xmlns=\"http://schemas.microsoft.com/ws/2005/05/addressing/none\">"
             "http://tempuri.org/IService/GetData</Action></s:Header><s:Body xmlns:xsi=\""
             "http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><GetData "
             "xmlns=\"http://tempuri.org/\"><value>PAYLOAD</value></GetData></s:Body></s:Envelope>",
         {},
         true},
        {"Axis: types in attributes and QNames in content, encoding style",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soapenv:Envelope xmlns:soapenv=\"" + soap11 +
             "\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
             " <soapenv:Body wsu:Id=\"id-1\" xmlns:wsu=\"" + wsu + "\">\n  <ns1:echo soapenv:encodingStyle=\""
             "http://schemas.xmlsoap.org/soap/encoding/\" xmlns:ns1=\"urn:echo\">\n   <arg0 xsi:type=\"xsd:string\">"
             "PAYLOAD</arg0>\n  </ns1:echo>\n </soapenv:Body>\n</soapenv:Envelope>\n",
         {"id-1"}},
        {"JAX-WS: prefix S, an empty Header, no Id on the Body",
         "<?xml version='1.0' encoding='UTF-8'?><S:Envelope xmlns:S=\"" + soap11 + "\"><S:Header/><S:Body>"
             "<ns2:aanleveren xmlns:ns2=\"http://example.org/aanlever/\"><bericht>PAYLOAD</bericht></ns2:aanleveren>"
             "</S:Body></S:Envelope>",
         {}},
        {"gSOAP: SOAP-ENV and SOAP-ENC, no Header, no Id on the Body",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + soap11 +
             "\" xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:xsi=\""
             "http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
             "xmlns:ns=\"urn:calc\"><SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
             "<ns:add><a xsi:type=\"xsd:string\">PAYLOAD</a><b>2</b></ns:add></SOAP-ENV:Body></SOAP-ENV:Envelope>\n",
         {}},
        {"SOAP 1.2 in a default namespace, without a header, no Id on the Body",
         "<Envelope xmlns=\"" + soap12 + "\"><Body><m:Add xmlns:m=\"urn:calc\"><a>PAYLOAD</a><b/></m:Add></Body>"
             "</Envelope>",
         {}},
        {"an envelope in a default namespace, without a header",
         "<Envelope xmlns=\"" + soap11 + "\"><Body xmlns:wsu=\"" + wsu + "\" wsu:Id=\"IdBody\"><m:Add xmlns:m=\"urn:calc\">"
             "<a>PAYLOAD</a><b/></m:Add></Body></Envelope>",
         {"IdBody"}},
        {"a payload of Envelope, Header and Body elements, its own and the envelope's by default",
         "<Envelope xmlns=\"" + soap11 + "\"><Body><Envelope><Header/><Body>PAYLOAD</Body></Envelope><p:Envelope "
             "xmlns:p=\"urn:post\"><p:Header/><p:Body/></p:Envelope></Body></Envelope>",
         {}},
        {"pretty-printed, comments and instructions in and around, whitespace as data",
         "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<?editor keep?>\n<soapenv:Envelope xmlns:soapenv=\"" + soap11 +
             "\">\n  <!-- header follows -->\n  <soapenv:Header>\n  </soapenv:Header>\n  " + body11 +
             "\n    <!-- payload -->\n    <req>\n      <v> </v>\n      <w>\n</w>\n      <text>PAYLOAD</text>\n"
             "      <?app data?>\n    </req>\n  </soapenv:Body>\n</soapenv:Envelope>\n<!-- after the root -->\n",
         {"IdBody"}},
        {"CR LF line ends, CDATA with CR LF and a lone CR, no Id on the Body",
         "<?xml version=\"1.0\"?>\r\n<soapenv:Envelope xmlns:soapenv=\"" + soap11 + "\">\r\n <soapenv:Header>\r\n"
             " </soapenv:Header>\r\n <soapenv:Body>\r\n  <bericht a=\"x\r\ny\">\r\n   <![CDATA[PAYLOAD\r\nline\rend\r\n]]>"
             "\r\n  </bericht>\r\n </soapenv:Body>\r\n</soapenv:Envelope>\r\n",
         {}},
        {"ISO-8859-1 bytes with a declaration that says so",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><soapenv:Envelope xmlns:soapenv=\"" + soap11 + "\">" + body11 +
             "<naam>Caf\xE9 PAYLOAD</naam></soapenv:Body></soapenv:Envelope>",
         {"IdBody"}},
        {"windows-1252 bytes",
         "<?xml version='1.0' encoding='windows-1252'?><soapenv:Envelope xmlns:soapenv=\"" + soap11 + "\">" + body11 +
             "<bedrag>\x80 12 PAYLOAD</bedrag></soapenv:Body></soapenv:Envelope>",
         {"IdBody"}},
        {"UTF-16 with a byte-order mark",
         Utf16Le("<?xml version=\"1.0\" encoding=\"UTF-16\"?><soapenv:Envelope xmlns:soapenv=\"" + soap11 + "\">" +
                 body11 + "<naam>Caf\xC3\xA9 PAYLOAD</naam></soapenv:Body></soapenv:Envelope>"),
         {"IdBody"}},
        {"an empty Security header of the sender's",
         "<soapenv:Envelope xmlns:soapenv=\"" + soap11 + "\"><soapenv:Header><wsse:Security xmlns:wsse=\"" + wsse +
             "\"/></soapenv:Header>" + body11 + "<x>PAYLOAD</x></soapenv:Body></soapenv:Envelope>",
         {"IdBody"}},
        {"a Security header with a UsernameToken, bound to another prefix",
         "<soapenv:Envelope xmlns:soapenv=\"" + soap11 + "\"><soapenv:Header>\n <sec:Security xmlns:sec=\"" + wsse +
             "\">\n  <sec:UsernameToken><sec:Username>klant</sec:Username></sec:UsernameToken>\n </sec:Security>\n"
             "</soapenv:Header>" + body11 + "<x>PAYLOAD</x></soapenv:Body></soapenv:Envelope>",
         {"IdBody"}},
        {"CDATA, references, quotes, empty elements and characters beyond the BMP",
         "<soapenv:Envelope xmlns:soapenv='" + soap11 + "'>" + body11 + "<d a='1' b=\"&quot;'&#9;&#10;\"><![CDATA[x<y]]>"
             "&#x20AC;&gt;&amp;<e></e><f/>\xF0\x9F\x98\x80 PAYLOAD&#13;</d></soapenv:Body></soapenv:Envelope>",
         {"IdBody"}},
        {"default namespaces rebound inside the payload",
         "<soapenv:Envelope xmlns:soapenv=\"" + soap11 + "\">" + body11 +
             "<e xmlns=\"urn:1\"><f xmlns=\"urn:2\"><g xmlns=\"urn:1\"><h>PAYLOAD</h></g><i xmlns=\"\"/></f></e>"
             "</soapenv:Body></soapenv:Envelope>",
         {"IdBody"}},
        {"xml:lang on the envelope and a payload prefix rebound",
         "<soapenv:Envelope xml:lang=\"nl\" xmlns:soapenv=\"" + soap11 + "\" xmlns:p=\"urn:outer\">" + body11 +
             "<p:a><p:b xmlns:p=\"urn:inner\" xml:space=\"preserve\"> PAYLOAD </p:b></p:a></soapenv:Body>"
             "</soapenv:Envelope>",
         {"IdBody"}},
        {"the body identified by a plain Id attribute only",
         "<soapenv:Envelope xmlns:soapenv=\"" + soap11 + "\"><soapenv:Body Id=\"IdBody\"><x>PAYLOAD</x>"
             "</soapenv:Body></soapenv:Envelope>",
         {"IdBody"}},
        {"the body binds the prefix wsu to a namespace of its own",
         "<soapenv:Envelope xmlns:soapenv=\"" + soap11 + "\"><soapenv:Body xmlns:wsu=\"urn:not-the-utility\">"
             "<wsu:x>PAYLOAD</wsu:x></soapenv:Body></soapenv:Envelope>",
         {}},
    };
}

}  // namespace keurvink::test
