// keurvink-cli pkcs7: signs, checks, encrypts and decrypts PKCS#7 (CMS)
// messages with a certificate of the personal store, as OpenSSL and S/MIME
// programs make and read them.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>

#include "CertificaatKeuze.h"
#include "Certificaten.h"
#include "CliCommand.h"
#include "Pkcs7Bestanden.h"
#include "keurvink/cert/clArmour.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/program/CertificaatGegevens.h"
#include "keurvink/program/CertificaatImport.h"
#include "keurvink/program/CertificaatKeten.h"
#include "keurvink/program/CertificaatStores.h"

namespace keurvink::cli {
namespace {

namespace code = platform::code;

// Printed for pkcs7 without a subcommand and appended to the error for an unknown one. The texts
// of the separate subcommands follow below.
constexpr const char* Gebruik =
    "Gebruik: keurvink-cli pkcs7 OPDRACHT BESTAND [OPTIES]\n"
    "\n"
    "Ondertekent, controleert, versleutelt en ontsleutelt PKCS#7-berichten (CMS), zoals OpenSSL\n"
    "en S/MIME-programma's ze maken en lezen.\n"
    "  onderteken  ondertekent BESTAND met een certificaat met privésleutel\n"
    "  controleer  controleert de handtekening en schrijft de ondertekende inhoud\n"
    "  versleutel  versleutelt BESTAND voor een of meer certificaten\n"
    "  ontsleutel  ontsleutelt een bericht met een eigen privésleutel\n"
    "\n"
    "keurvink-cli pkcs7 OPDRACHT --help toont de opties van een opdracht.\n"
    "\n"
    "BESTAND, DATA en --uitvoer mogen - zijn: de standaardinvoer of -uitvoer. Een certificaat\n"
    "kiest u met --serienummer SERIENUMMER en, waar dat niet uniek is, --uitgever UITGEVER.\n"
    "Het resultaat gaat naar --uitvoer BESTAND of de standaarduitvoer; berichten zijn DER,\n"
    "met --pem PEM. Berichten in PEM worden ook gelezen.\n"
    "\n"
    "Afsluitcode: 0 gelukt, 1 handtekening of keten niet in orde, geen passend certificaat of\n"
    "niet voor u versleuteld, 2 fout.\n";

constexpr const char* OndertekenHelp =
    "Gebruik: keurvink-cli pkcs7 onderteken BESTAND [--los] [--hash sha1|sha256|sha384|sha512]\n"
    "           [--zonder-attributen] [--sleutel-id] [--geen-certificaat] [--certificaat CERT]...\n"
    "           [--pem] [--serienummer S [--uitgever U]] [--uitvoer BESTAND]\n"
    "\n"
    "Ondertekent BESTAND met een certificaat met privésleutel uit het persoonlijke archief.\n"
    "Standaard SHA-256 met ondertekende attributen (inhoudstype, hashwaarde, tijdstip) en de\n"
    "inhoud in het bericht; --los maakt een losse handtekening zonder de inhoud. --hash sha1\n"
    "--zonder-attributen is de oude vorm, voor ontvangers die niets anders lezen. --sleutel-id\n"
    "noemt de ondertekenaar bij zijn sleutel-id in plaats van uitgever en serienummer. Het\n"
    "bericht bevat het certificaat, en elk --certificaat, tenzij --geen-certificaat.\n"
    "\n"
    "Afsluitcode: 0 gelukt, 1 geen passend certificaat, 2 fout.\n";

constexpr const char* ControleerHelp =
    "Gebruik: keurvink-cli pkcs7 controleer BESTAND [--inhoud DATA] [--certificaat CERT]\n"
    "           [--serienummer S [--uitgever U]] [--keten] [--uitvoer BESTAND]\n"
    "\n"
    "Controleert de handtekening en schrijft de ondertekende inhoud. Een losse handtekening\n"
    "controleert u met --inhoud. De ondertekenaar is het certificaat in het bericht dat de\n"
    "handtekening noemt, of CERT, of het certificaat van --serienummer uit het persoonlijke\n"
    "archief. --keten controleert ook de keten van vertrouwen van dat certificaat.\n"
    "\n"
    "Afsluitcode: 0 in orde, 1 handtekening of keten niet in orde, 2 fout.\n";

constexpr const char* VersleutelHelp =
    "Gebruik: keurvink-cli pkcs7 versleutel BESTAND [--certificaat CERT]...\n"
    "           [--versleuteling aes256|aes256-gcm|3des] [--oaep] [--pem] [--serienummer S] [--uitvoer BESTAND]\n"
    "\n"
    "Versleutelt BESTAND voor het eigen certificaat (het enige geldige, of dat van --serienummer)\n"
    "en voor elk --certificaat; met alleen --certificaat alleen voor die. Standaard AES-256;\n"
    "--oaep verstuurt de sleutel met RSA-OAEP in plaats van PKCS#1 v1.5.\n"
    "\n"
    "Afsluitcode: 0 gelukt, 1 geen passend certificaat, 2 fout.\n";

constexpr const char* OntsleutelHelp =
    "Gebruik: keurvink-cli pkcs7 ontsleutel BESTAND [--serienummer S [--uitgever U]] [--uitvoer BESTAND]\n"
    "\n"
    "Ontsleutelt een bericht voor een certificaat met privésleutel uit het persoonlijke archief\n"
    "(of dat van --serienummer) en schrijft de inhoud, in een bestand dat alleen u kunt lezen.\n"
    "\n"
    "Afsluitcode: 0 gelukt, 1 niet voor u versleuteld, 2 fout.\n";

// The Dutch words for a failed message operation, then the technical
// detail. AVerkeerdeSoort tells what a message of the wrong kind is not.
std::string Melding(const EclCryptError& AError, const std::string& AVerkeerdeSoort)
{
    // The codes are grouped by what the user can do about them, not by where they arise: four
    // different key errors all come down to a private key that cannot be used. AVerkeerdeSoort
    // comes from the caller because only that knows which kind of message it expected. An unlisted
    // code gets a general sentence, and the code behind it still tells it apart.
    std::string text;
    switch (AError.ErrorCode()) {
    case code::BadSignature:
        text = "De handtekening klopt niet: de inhoud of het bericht is na het ondertekenen gewijzigd, of het is "
               "niet met de sleutel van dit certificaat ondertekend.";
        break;
    case code::NoSigner: text = "Het bericht heeft geen ondertekenaar."; break;
    case code::SignerNotFound:
        text = "Het certificaat van de ondertekenaar zit niet in het bericht; noem het met --certificaat of "
               "--serienummer.";
        break;
    case code::NoDecryptCertificate: text = "Het bericht is niet versleuteld voor een certificaat van u."; break;
    case code::UnknownAlgorithm: text = "Het bericht gebruikt een algoritme dat Keurvink niet kent."; break;
    case code::UnexpectedMessageType: text = AVerkeerdeSoort; break;
    case code::Asn1Corrupt:
    case code::Asn1BadTag: text = "Het bestand is geen PKCS#7-bericht."; break;
    case code::NoKeyProperty:
    case code::BadKeyset:
    case code::NoKey:
    case code::BadPublicKey: text = "Bij het certificaat is geen bruikbare privésleutel."; break;
    case code::BadData:
        text = "Het bericht kan niet worden ontsleuteld: het is beschadigd of de sleutel past er niet bij.";
        break;
    default: text = "De bewerking is mislukt."; break;
    }
    // The cast to unsigned makes a negative code print as its bit pattern: -1 becomes 0xFFFFFFFF.
    // That is ten characters and a terminator, whatever the value, so sixteen is enough.
    char errorCode[16];
    std::snprintf(errorCode, sizeof errorCode, "0x%08X", static_cast<unsigned>(AError.ErrorCode()));
    return text + " (" + errorCode + ": " + AError.Message() + ")";
}

// Runs the message operation; an outcome that is the answer "no" is told
// on standard error and gives exit code 1, other failures are errors.
template <class TAction>
int Bewerk(TCliContext& AContext, std::initializer_list<int> ANee, const std::string& AVerkeerdeSoort,
           TAction&& AAction)
{
    // Only EclCryptError is handled here. A usage error or a failed write inside the action passes
    // through unchanged to Run in Main.cpp, which gives it its own exit code.
    try {
        return AAction();
    } catch (const EclCryptError& error) {
        // ANee lists the codes that answer the user's question with "no". Controleer passes
        // BadSignature, so a changed message gives a line on standard error and exit code 1, while
        // corrupt input to the same command is thrown on as an Exception. With an empty list every
        // crypt error is thrown on.
        if (std::find(ANee.begin(), ANee.end(), error.ErrorCode()) == ANee.end()) {
            throw Exception(Melding(error, AVerkeerdeSoort));
        }
        AContext.Err << Melding(error, AVerkeerdeSoort) << "\n";
        return ExitNegative;
    }
}

// The one file a subcommand works on. --uitgever only narrows down
// --serienummer, so alone it is a mistake.
const std::string& Bestand(const TCliOptions& AOptions)
{
    // Tested before the number of files, so that a misplaced --uitgever is reported as such.
    if (AOptions.Has("uitgever") && !AOptions.Has("serienummer")) {
        throw TCliUsageError("--uitgever werkt alleen samen met --serienummer.");
    }
    if (AOptions.Positional().size() != 1) {
        throw TCliUsageError("Geef precies een bestand op (keurvink-cli pkcs7 --help).");
    }
    // The reference points into AOptions, so the caller has to keep its options alive as long as
    // it uses the name.
    return AOptions.Positional().front();
}

// A certificate file named on the command line, DER or PEM.
TclCertificate& CertificaatUitBestand(TclCertificateStore& AScratch, const std::string& AFileName)
{
    // The exception is caught and thrown again only to add the file name: with several
    // --certificaat options the reader could not tell which one failed. The certificate is loaded
    // by way of AScratch, so callers keep that store for as long as they use the reference.
    try {
        return LeesCertificaatbestand(AScratch, AFileName);
    } catch (const Exception& error) {
        throw Exception("Het certificaat \"" + AFileName + "\" kan niet worden gelezen (" + error.Message() + ").");
    }
}

void SchrijfBericht(const TCliOptions& AOptions, const TclCryptData& AMessage, TCliContext& AContext)
{
    // Without --pem the message goes out as the bytes it is. With it, the armoured text is first
    // built in a memory stream, so that SchrijfUitvoer gets a complete result in both cases.
    if (!AOptions.Has("pem")) {
        SchrijfUitvoer(AOptions.Value("uitvoer"), AMessage.Bytes(), AContext);
        return;
    }
    TMemoryStream text;
    WriteArmoured(text, AMessage.Bytes(), MessageArmour);
    SchrijfUitvoer(AOptions.Value("uitvoer"), text.Bytes(), AContext);
}

// The comparison is exact, so "SHA256" is refused. An unknown name raises a usage error instead of
// falling back to a default, because the user would otherwise get a signature with another hash
// than the one asked for.
std::uint32_t HashVan(const std::string& AName)
{
    for (const auto& [name, id] : {std::pair{"sha1", 0x8004u}, std::pair{"sha256", 0x800Cu},
                                   std::pair{"sha384", 0x800Du}, std::pair{"sha512", 0x800Eu}}) {
        if (AName == name) {
            return id;
        }
    }
    throw TCliUsageError("--hash is sha1, sha256, sha384 of sha512.");
}

// Like HashVan, accepts only the exact words of the help text; the default, aes256, is filled in
// by the caller.
TclContentEncryption VersleutelingVan(const std::string& AName)
{
    if (AName == "aes256") {
        return TclContentEncryption::ceAes256Cbc;
    }
    if (AName == "aes256-gcm") {
        return TclContentEncryption::ceAes256Gcm;
    }
    if (AName == "3des") {
        return TclContentEncryption::ceTripleDes;
    }
    throw TCliUsageError("--versleuteling is aes256, aes256-gcm of 3des.");
}

// Settles the options first, then the certificates, and reads the data last, so that a typing
// error or a missing certificate shows up before up to 512 MB is read.
int Onderteken(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, {"serienummer", "uitgever", "certificaat", "hash", "uitvoer"},
                              {"los", "zonder-attributen", "sleutel-id", "geen-certificaat", "pem"});
    const std::string& file = Bestand(options);
    TclSignParameters parameters;
    parameters.HashAlgorithm = HashVan(options.Value("hash").value_or("sha256"));
    parameters.SignedAttributes = !options.Has("zonder-attributen");
    parameters.SubjectKeyIdentifier = options.Has("sleutel-id");
    const bool withCertificates = !options.Has("geen-certificaat");
    // The two contradict each other: one asks for extra certificates in the message, the other for
    // none at all. The command refuses instead of quietly dropping one.
    if (!withCertificates && options.Has("certificaat")) {
        throw TCliUsageError("--certificaat en --geen-certificaat gaan niet samen.");
    }

    TGeldigeCertificaten finder;
    TclCertificate* signer = &KiesGeldigCertificaat(finder, options);
    TclCertificateStore extra;
    // The extra certificates are gathered in one store, whose list goes to Sign as a whole.
    // Without --certificaat that list is empty.
    for (const auto& certificate : options.Values("certificaat")) {
        CertificaatUitBestand(extra, certificate);
    }
    const TInvoer data = LeesInvoer(file);
    // No crypt error counts as a "no" when signing, hence the empty list: a key that fails here
    // ends as an error.
    return Bewerk(AContext, {}, {}, [&] {
        const bool detached = options.Has("los");
        SchrijfBericht(options, signer->Sign(data.Bytes(), detached, withCertificates, &extra.Items(), parameters),
                       AContext);
        return ExitOk;
    });
}

// The signer is found in one of three ways: from a certificate file, from the personal store, or
// from the message itself. In the last case signer stays null and messageSigner is filled during
// verification. The signature comes first, then the chain if asked for, and the content is written
// only when both are in order.
int Controleer(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, {"inhoud", "certificaat", "serienummer", "uitgever", "uitvoer"}, {"keten"});
    const std::string& file = Bestand(options);
    const auto contentFile = options.Value("inhoud");
    // Standard input can be read only once, so it cannot supply both the message and its content.
    // An absent --inhoud compares unequal to "-" and passes.
    if (file == "-" && contentFile == "-") {
        throw TCliUsageError("Het bericht en --inhoud kunnen niet allebei de standaardinvoer zijn.");
    }
    // Two files are refused as well as a file together with a serial number, since only one
    // certificate can be the one to check against.
    if (options.Values("certificaat").size() > 1 || (options.Has("certificaat") && options.Has("serienummer"))) {
        throw TCliUsageError("Noem de ondertekenaar met een --certificaat of met --serienummer, niet allebei.");
    }

    // Whichever way the signer is named, this store serves it: it receives the certificate file or
    // is opened on the personal store. It has to outlive signer.
    TclCertificateStore named;
    TclCertificate* signer = nullptr;
    if (const auto certificate = options.Value("certificaat")) {
        signer = &CertificaatUitBestand(named, *certificate);
    } else if (options.Has("serienummer")) {
        OpenStore(named, "MY", TclCertificateStoreLocation::slCurrentUser);
        signer = &KiesCertificaat(named, options);
    }
    const TInvoer message = LeesBericht(file);
    // Empty means that the content should be inside the message. Everything below goes by this:
    // which verification is called, whether content is written, and what a message of the wrong
    // kind is called.
    const std::optional<TInvoer> content =
        contentFile ? std::optional<TInvoer>(LeesInvoer(*contentFile)) : std::nullopt;

    std::unique_ptr<TclCertificate> messageSigner;
    // Runs once the signature checked out: tells who signed, checks the
    // chain when asked, and only then writes the content.
    int outcome = ExitOk;
    const auto checked = [&](TByteSpan AEnclosed) {
        // With no named signer, messageSigner is dereferenced, so verification must have filled it
        // before this callback runs.
        TclCertificate& by = signer != nullptr ? *signer : *messageSigner;
        AContext.Err << "De handtekening is in orde: ondertekend met de sleutel van " << Beschrijving(by) << ".\n";
        if (options.Has("keten")) {
            TclCertificateStore chainStore;
            const TKeten chain = BouwKeten(chainStore, by);
            // Zero is the one status that means a chain in order. Any other one is put into words,
            // and the early return keeps the content from being written: with --keten, output
            // exists only if the chain held as well.
            if (chain.Status != 0) {
                AContext.Err << "De keten van vertrouwen is niet in orde: " << StatusZin(chain.Status) << ".\n";
                outcome = ExitNegative;
                return;
            }
            AContext.Err << "De keten van vertrouwen is in orde.\n";
        }
        // With a detached signature the user already has the content, so nothing is written and
        // --uitvoer plays no part.
        if (!content) {
            SchrijfUitvoer(options.Value("uitvoer"), AEnclosed, AContext);
        }
    };
    const std::string notSigned =
        content ? "Het bestand is geen ondertekend bericht."
                : "Het bestand is geen ondertekend bericht met de inhoud erin; is het een losse handtekening, geef "
                  "de inhoud dan met --inhoud.";
    const int verified = Bewerk(AContext, {code::BadSignature}, notSigned, [&] {
        if (content) {
            // The result of the verification is not looked at: a failure has to arrive as an
            // exception, which skips the call to checked below and ends up in Bewerk. The static
            // form is used when no signer was named and hands back the one it found through
            // messageSigner.
            signer != nullptr ? signer->VerifyDetached(content->Bytes(), message.Bytes())
                              : TclCertificate::VerifyDetached(content->Bytes(), message.Bytes(), messageSigner);
            checked({});
        } else if (signer != nullptr) {
            // For enclosed content, checked goes along as a callback, because the content comes
            // out of the message during verification.
            signer->VerifyEnveloped(message.Bytes(), checked);
        } else {
            TclCertificate::VerifyEnveloped(message.Bytes(), checked, messageSigner);
        }
        return ExitOk;
    });
    // Two separate answers meet here. A bad signature makes verified ExitNegative before the chain
    // is looked at; a good signature with a broken chain leaves verified at ExitOk, and then
    // outcome carries the ExitNegative.
    return verified != ExitOk ? verified : outcome;
}

int Versleutel(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, {"serienummer", "uitgever", "certificaat", "versleuteling", "uitvoer"},
                              {"oaep", "pem"});
    const std::string& file = Bestand(options);
    TclEncryptParameters parameters;
    parameters.ContentEncryption = VersleutelingVan(options.Value("versleuteling").value_or("aes256"));
    // --oaep changes only how the content key is sent to the recipients; the cipher for the
    // content is chosen separately, by --versleuteling.
    parameters.KeyTransport = options.Has("oaep") ? TclKeyTransport::ktOaep : TclKeyTransport::ktPkcs1v15;

    TclCertificateList recipients(false);
    TGeldigeCertificaten finder;
    // The user's own certificate is a recipient unless only files are named. No options gives one
    // recipient, the own certificate; --certificaat A gives A alone; --certificaat A with
    // --serienummer S gives both. In the second case the user cannot read the result back without
    // A's key.
    if (options.Has("serienummer") || !options.Has("certificaat")) {
        recipients.Add(&KiesGeldigCertificaat(finder, options));
    }
    // The recipients list takes pointers to certificates provided by finder and this store, so
    // both have to stay until Encrypt is done.
    TclCertificateStore others;
    for (const auto& certificate : options.Values("certificaat")) {
        recipients.Add(&CertificaatUitBestand(others, certificate));
    }
    const TInvoer data = LeesInvoer(file);
    return Bewerk(AContext, {}, {}, [&] {
        SchrijfBericht(options, TclCertificate::Encrypt(data.Bytes(), recipients, parameters), AContext);
        return ExitOk;
    });
}

int Ontsleutel(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    const TCliOptions options(AArguments, {"serienummer", "uitgever", "uitvoer"}, {});
    const std::string& file = Bestand(options);
    TclCertificateStore personal;
    OpenStore(personal, "MY", TclCertificateStoreLocation::slCurrentUser);
    // Null means that no certificate was named; the message is then tried against the whole
    // personal store instead of one certificate.
    TclCertificate* chosen = options.Has("serienummer") ? &KiesCertificaat(personal, options) : nullptr;
    const TInvoer message = LeesBericht(file);
    // A message meant for someone else is an answer, exit code 1. A damaged message or a key that
    // does not fit is an error.
    return Bewerk(AContext, {code::NoDecryptCertificate}, "Het bestand is geen versleuteld bericht.", [&] {
        const TclCryptData content =
            chosen != nullptr ? chosen->Decrypt(message.Bytes())
                              : TclCertificate::Decrypt(message.Bytes(), personal.Items());
        // The last argument marks the content as secret, so a new output file is readable by its
        // owner only. The other subcommands leave it at false. Writing starts only after Decrypt
        // has returned, so a message that cannot be decrypted leaves an existing output file as it
        // was.
        SchrijfUitvoer(options.Value("uitvoer"), content.Bytes(), AContext, true);
        return ExitOk;
    });
}

int RunPkcs7(const std::vector<std::string>& AArguments, TCliContext& AContext)
{
    // Help that was asked for goes to standard output with exit code 0. A missing subcommand is a
    // mistake: the same text then goes to standard error with ExitError, so that a script does not
    // take it for a result. After this test there is at least one argument, on which the copy of
    // the rest below relies.
    if (AArguments.empty() || AArguments[0] == "--help" || AArguments[0] == "-h") {
        (AArguments.empty() ? AContext.Err : AContext.Out) << Gebruik;
        return AArguments.empty() ? ExitError : ExitOk;
    }
    using TSubcommand = int (*)(const std::vector<std::string>&, TCliContext&);
    struct TOpdracht {
        const char* Name;
        TSubcommand Run;
        const char* Help;
    };
    const std::vector<std::string> rest(AArguments.begin() + 1, AArguments.end());
    // The names are matched in full; an abbreviation counts as unknown. A new subcommand needs a
    // row here to run and an entry in Registration below to have its help listed.
    for (const TOpdracht& opdracht : {TOpdracht{"onderteken", Onderteken, OndertekenHelp},
                                      TOpdracht{"controleer", Controleer, ControleerHelp},
                                      TOpdracht{"versleutel", Versleutel, VersleutelHelp},
                                      TOpdracht{"ontsleutel", Ontsleutel, OntsleutelHelp}}) {
        if (AArguments[0] != opdracht.Name) {
            continue;
        }
        // Help is looked for before the subcommand parses its options, so that it also appears
        // when a required file is missing.
        if (std::find(rest.begin(), rest.end(), "--help") != rest.end() ||
            std::find(rest.begin(), rest.end(), "-h") != rest.end()) {
            AContext.Out << opdracht.Help;
            return ExitOk;
        }
        return opdracht.Run(rest, AContext);
    }
    // As a usage error this gets ExitError in Main.cpp, which adds a line pointing to --help.
    throw TCliUsageError("Onbekende opdracht: pkcs7 " + AArguments[0] + "\n\n" + Gebruik);
}

// The subcommands' help texts are registered apart from the general one; they are the same
// constants RunPkcs7 prints, so the two cannot differ.
const TCliRegistration Registration{{"pkcs7",
                                     "ondertekent, controleert, versleutelt en ontsleutelt PKCS#7-berichten",
                                     Gebruik,
                                     &RunPkcs7,
                                     {{"onderteken", OndertekenHelp},
                                      {"controleer", ControleerHelp},
                                      {"versleutel", VersleutelHelp},
                                      {"ontsleutel", OntsleutelHelp}}}};

}  // namespace
}  // namespace keurvink::cli
