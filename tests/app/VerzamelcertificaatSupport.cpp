/*
 * Builds the surroundings in which the program can fetch a collective certificate: a table row
 * valid today, the alphabets for its scrambled password, a PFX file on the test server and the
 * settings that lead there. The pieces have to agree: the row and the PFX use the same default
 * password, and the file name in the row must be the one given to OpDeServer. The settings helpers
 * return text for the caller to join and write, while the table and server helpers write files
 * themselves.
 */
#include "VerzamelcertificaatSupport.h"

#include <ctime>
#include <fstream>

#include "AppTestSupport.h"
#include "OpenSslTool.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/Settings.h"

namespace keurvink::test {

const std::string GewoonAlfabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&()*+,-.";

std::string VersleuteldAlfabet()
{
    // A becomes H, and the last character, the full stop at index 73, wraps round to G.
    return GewoonAlfabet.substr(7) + GewoonAlfabet.substr(0, 7);
}

std::string Versleuteld(const std::string& APlain)
{
    const std::string scrambled = VersleuteldAlfabet();
    std::string result = APlain;
    for (char& c : result) {
        const auto at = GewoonAlfabet.find(c);
        // Characters outside the alphabet stay as they are. "Verzamel geheim 7!" thus keeps its
        // blanks, while V becomes c, 7 becomes & and ! becomes *.
        if (at != std::string::npos) {
            c = scrambled[at];
        }
    }
    return result;
}

std::string AlfabetInstellingen()
{
    return "OntcijferVersleuteld=" + VersleuteldAlfabet() + "\nOntcijferGewoon=" + GewoonAlfabet + "\n";
}

namespace {

std::filesystem::path TabelBestand()
{
    return platform::ConfigHome() / "keurvink" / "verzamelcertificaten.ini";
}

}  // namespace

void WriteVerzamelTabel(const std::string& AText)
{
    std::filesystem::create_directories(TabelBestand().parent_path());
    std::ofstream(TabelBestand(), std::ios::binary | std::ios::trunc) << AText;
}

void RemoveVerzamelTabel()
{
    // Removing a file that is not there is no error, so this can be called whether or not a table
    // was written.
    std::filesystem::remove(TabelBestand());
}

std::string DatumVanaf(int ADays)
{
    const std::time_t moment = std::time(nullptr) + static_cast<std::time_t>(ADays) * 86400;
    std::tm parts{};
    ::localtime_r(&moment, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

std::string TabelRijRondVandaag(int ADays, const std::string& AFile)
{
    return "[vandaag]\nVan=" + DatumVanaf(-ADays) + "\nTot=" + DatumVanaf(ADays) + "\nBestand=" + AFile +
           "\nWachtwoord=" + Versleuteld(VerzamelWachtwoord) + "\n";
}

const TTestCertificate& VerzamelRoot()
{
    static const auto root = MakeRoot("Uitgever Verzamel");
    return root;
}

TTestCertificate Verzamelcertificaat(const std::string& ACommonName)
{
    return MakeDienstcertificaat(ACommonName, VerzamelRoot());
}

TBytes VerzamelPfx(const TTestCertificate& ACertificate, const std::string& APassword)
{
    TPkcs12Options options;
    options.Password = APassword;
    options.FriendlyName = "Verzamelcertificaat";
    return OpenSslPkcs12(ACertificate, {}, options);
}

TBytes VerzamelPfx(const std::string& ACommonName, const std::string& APassword)
{
    return VerzamelPfx(Verzamelcertificaat(ACommonName), APassword);
}

std::filesystem::path LokaalVerzamelbestand(const std::string& AFile)
{
    // With an empty AFile the path ends in a separator, and its parent_path is then the folder
    // itself.
    return platform::DataHome() / "keurvink" / "verzamelcertificaten" / AFile;
}

void OpDeServer(const TFtpTestServer& AServer, const std::string& AFile, const TBytes& ABytes)
{
    std::filesystem::create_directories(AServer.Root() / "pki--get");
    WriteFileBytes(AServer.Root() / "pki--get" / AFile, ABytes);
}

std::string VerzamelFtpInstellingen(const TFtpTestServer& AServer)
{
    std::string settings = "FtpHost=127.0.0.1\nFtpPort=" + std::to_string(AServer.Port()) +
                           "\nFtpUserName=" + TFtpTestServer::UserName() +
                           "\nFtpPassword=" + TFtpTestServer::Password() + "\nFtpHomeDir=/\nFtpDownloadDir=/pki--get\n";
    // An empty certificate path marks a server without TLS. TLS then has to be switched off
    // explicitly, because the program requires it by default.
    if (AServer.Certificate().empty()) {
        settings += "FtpTls=off\n";
    } else {
        settings += "FtpCaFile=" + AServer.Certificate().string() + "\n";
    }
    return settings;
}

}  // namespace keurvink::test
