// keurvink-cli onderteken: signs a SOAP envelope with a certificate of the
// personal store, with WS-Security and XML Signature, and writes the signed
// request body.
#include <ctime>
#include <iostream>
#include <ostream>

#include "CertificateChoice.h"
#include "CliCommand.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/XmlDom.h"
#include "keurvink/xbrl/clSoapMessage.h"

namespace keurvink::cli {
namespace {

constexpr const char* Help =
    "Gebruik: keurvink-cli onderteken ENVELOP [OPTIES]\n\n"
    "Ondertekent een SOAP-envelop met WS-Security en schrijft het ondertekende bericht.\n"
    "  --serienummer S      het certificaat met dit serienummer (anders het enige geldige)\n"
    "  --uitgever U         de uitgever, als het serienummer niet uniek is\n"
    "  --referentie ID      te ondertekenen element (herhaalbaar; standaard IdBody)\n"
    "  --stijl dotnet|java  volgorde van de handtekeningbytes: dotnet is de standaard\n"
    "                       volgorde die elke ontvanger controleert (standaard dotnet)\n"
    "  --hash sha1|sha256   hashalgoritme (standaard sha1)\n"
    "  --tijdstempel SEC    een wsu:Timestamp die SEC seconden geldig is (ook ondertekend)\n"
    "  --actie A, --aan T, --bericht-id M\n"
    "                       WS-Addressing Action, To en MessageID (ook ondertekend)\n"
    "  --geen-certificaat   het certificaat niet meesturen\n"
    "  --uitvoer BESTAND    schrijf naar BESTAND in plaats van naar de standaarduitvoer\n\n"
    "Afsluitcode: 0 ondertekend, 1 geen geschikt certificaat, 2 fout.\n";

std::string UtcText(std::time_t ASeconds)
{
    return FormatDateTime("yyyy-mm-ddThh:nn:ssZ", UnixMsToDateTime(static_cast<std::int64_t>(ASeconds) * 1000));
}

// The envelope file's text, in whatever encoding it is written (byte-order
// mark, XML declaration, else UTF-8), as UTF-8.
std::string ReadEnvelope(const std::string& AFileName)
{
    TFileStream file(AFileName, TFileMode::fmOpenRead);
    std::string bytes(static_cast<std::size_t>(file.Size()), '\0');
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    return platform::DecodeXmlText(std::move(bytes));
}

int RunOnderteken(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments,
                              {"serienummer", "uitgever", "referentie", "stijl", "hash", "tijdstempel", "actie", "aan",
                               "bericht-id", "uitvoer"},
                              {"geen-certificaat", "help"});
    if (options.Has("help")) {
        AContext.Out << Help;
        return ExitOk;
    }
    if (options.Positional().size() != 1) {
        throw TCliUsageError("Geef precies een envelopbestand op (keurvink-cli onderteken --help).");
    }
    const std::string style = options.Value("stijl").value_or("dotnet");
    const std::string hash = options.Value("hash").value_or("sha1");
    if (style != "java" && style != "dotnet") {
        throw TCliUsageError("--stijl is java of dotnet.");
    }
    if (hash != "sha1" && hash != "sha256") {
        throw TCliUsageError("--hash is sha1 of sha256.");
    }
    long lifetime = 0;
    if (const auto seconds = options.Value("tijdstempel")) {
        try {
            std::size_t used = 0;
            lifetime = std::stol(*seconds, &used);
            if (used != seconds->size() || lifetime <= 0) {
                throw std::invalid_argument("");
            }
        } catch (const std::exception&) {
            throw TCliUsageError("--tijdstempel is een positief aantal seconden.");
        }
    }

    TGeldigeCertificaten finder;
    TclCertificate* certificate = nullptr;
    try {
        certificate = ChooseCertificate(finder, options);
    } catch (const TCliNoCertificate& error) {
        AContext.Err << error.what() << "\n";
        return ExitNegative;
    }

    TclSoapMessage message;
    message.BuildSoapMessage(ReadEnvelope(options.Positional().front()), "");
    // The envelope is UTF-8 text, and so is what is written.
    static_cast<TclXmlItem*>(message.Items(0))->SetCharSet("utf-8");
    message.SetSignatureStyle(style == "dotnet" ? TclSignatureStyle::ssDotNet : TclSignatureStyle::ssJava);
    if (hash == "sha256") {
        message.DigestType = 0x800C;
        message.DigestMethod = "http://www.w3.org/2001/04/xmlenc#sha256";
        message.SignatureMethod = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
    }
    message.SetIsIncludeCertificate(!options.Has("geen-certificaat"));
    std::vector<std::string> references = options.Values("referentie");
    if (references.empty()) {
        references.push_back("IdBody");
    }
    for (const auto& [option, name, id] : {std::tuple{"actie", "Action", "IdAction"}, std::tuple{"aan", "To", "IdTo"},
                                           std::tuple{"bericht-id", "MessageID", "IdMessageID"}}) {
        if (const auto value = options.Value(option)) {
            message.Addressing().AddItem(name, id, *value);
            references.push_back(id);
        }
    }
    if (lifetime > 0) {
        const std::time_t now = std::time(nullptr);
        message.Timestamp().SetID("IdTimestamp");
        message.Timestamp().SetCreated(UtcText(now));
        message.Timestamp().SetExpires(UtcText(now + lifetime));
        references.push_back("IdTimestamp");
    }
    for (const auto& reference : references) {
        message.SignReferences().Add(reference);
    }
    message.OnGetCertificate = [certificate](TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&) {
        ACertificate = certificate;
    };
    message.Sign();
    message.OnGetCertificate = nullptr;

    const auto body = message.RequestStream();
    if (const auto output = options.Value("uitvoer")) {
        TFileStream file(*output, TFileMode::fmCreate);
        file.CopyFrom(*body, 0);
    } else {
        const TBytes bytes = body->ReadToEnd();
        AContext.Out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        AContext.Out.flush();
    }
    return ExitOk;
}

const TCliRegistration Registration{
    {"onderteken", "ondertekent een SOAP-envelop met een certificaat (WS-Security)", &RunOnderteken}};

}  // namespace
}  // namespace keurvink::cli
