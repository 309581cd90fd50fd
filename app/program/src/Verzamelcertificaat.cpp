// The finder's collective path: today's row of the collective-certificate
// table, its file fetched by FTP when it is not here yet, and imported with
// its descrambled password into the finder's own store.
#include <system_error>

#include "keurvink/CryptData.h"
#include "keurvink/Exception.h"
#include "keurvink/PrivateFile.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/DataFolder.h"
#include "keurvink/program/CryptUtils.h"
#include "keurvink/program/FtpInstellingen.h"
#include "keurvink/program/GeldigeCertificaten.h"
#include "keurvink/program/Verzamelcertificaten.h"

namespace keurvink {
namespace {

// Whether anything is at the path, a link included: a file that is there
// is used, never fetched over.
bool IsAanwezig(const std::filesystem::path& APath)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(APath, error));
}

// Wipes the descrambled password when the path ends, however it ends.
class TWisBijEinde {
public:
    explicit TWisBijEinde(std::string& AText) : FText(AText) {}
    ~TWisBijEinde() { SecureWipe(FText.data(), FText.size()); }
    TWisBijEinde(const TWisBijEinde&) = delete;
    TWisBijEinde& operator=(const TWisBijEinde&) = delete;

private:
    std::string& FText;
};

// Takes the downloaded bytes in memory up to the size of any certificate
// file, so that a server cannot fill the memory.
class TOphaalBuffer final : public TStream {
public:
    std::size_t Read(void*, std::size_t) override { return 0; }
    std::size_t Write(const void* ABuffer, std::size_t ACount) override
    {
        if (FBytes.size() + ACount > DefaultInputLimit) {
            FTeGroot = true;
            throw EInputTooLarge(DefaultInputLimit);
        }
        const auto* bytes = static_cast<const std::uint8_t*>(ABuffer);
        FBytes.insert(FBytes.end(), bytes, bytes + ACount);
        return ACount;
    }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return static_cast<std::int64_t>(FBytes.size()); }
    void SetSize(std::int64_t) override {}

    TByteSpan Bytes() const noexcept { return FBytes; }
    bool TeGroot() const noexcept { return FTeGroot; }

private:
    TBytes FBytes;
    bool FTeGroot = false;
};

platform::TFtpFailure SoortVan(const std::exception& AError)
{
    const auto* ftp = dynamic_cast<const platform::EFtpError*>(&AError);
    return ftp != nullptr ? ftp->Failure() : platform::TFtpFailure::Other;
}

}  // namespace

std::filesystem::path VerzamelcertificaatMap()
{
    return platform::LocationFolder(platform::TStoreLocation::CurrentUser) / "verzamelcertificaten";
}

void TGeldigeCertificaten::GebruikVerzamelcertificaat()
{
    const auto rij = GeldendeRij(Verzamelcertificaten(), FNow());
    if (!rij) {
        throw Exception(GeenVerzamelcertificaatVandaag);
    }
    std::string wachtwoord;
    const TWisBijEinde wis(wachtwoord);
    Ontcijfer(VersleuteldWachtwoord(*rij), wachtwoord, OntcijferAlfabetten());

    // Only this user may write there, so a file found there is one this
    // user fetched.
    const std::filesystem::path folder = VerzamelcertificaatMap();
    platform::EnsurePrivateFolder(folder.parent_path());
    platform::EnsurePrivateFolder(folder);
    const std::filesystem::path path = folder / rij->Bestand;
    if (!IsAanwezig(path)) {
        std::string message;
        platform::TFtpFailure failure = platform::TFtpFailure::Unreachable;
        if (!BestandOphalen(folder, rij->Bestand, message, failure)) {
            throw platform::EFtpError(BestandOphalenMislukt + "\r\n" + message, failure);
        }
        if (!IsAanwezig(path)) {
            throw Exception(VerzamelcertificaatbestandOntbreekt + path.string());
        }
    }
    try {
        // The shared key is borrowed for this finder's life: in memory
        // only, and gone with the store.
        FCertStore->ImportFromPFX(
            path, wachtwoord,
            {TclCertificateImportFlag::ifMakeExportable, TclCertificateImportFlag::ifNoPersistKey});
        if (FCertStore->Items().Count() == 0) {
            throw Exception("Het verzamelcertificaatbestand " + path.string() + " bevat geen certificaat.");
        }
    } catch (...) {
        // The file is only a copy of the server's: one that cannot be used
        // is not kept, so that the next run fetches it anew instead of
        // failing on it for ever.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw;
    }
    FGeldigeCertificaten->Add(FCertStore->Items()[0]);
    FTeGebruikenCertificaat = 0;
}

bool TGeldigeCertificaten::BestandOphalen(const std::filesystem::path& AFolder, const std::string& AFileName,
                                          std::string& AMessage, platform::TFtpFailure& AFailure)
{
    AMessage = "Fout bij ophalen " + AFileName;
    platform::TFtpClient client;
    client.SetSettings(FtpInstellingen());
    const std::string homeDir = FtpHomeDir();
    const std::string downloadDir = FtpDownloadDir();
    TOphaalBuffer buffer;
    bool gedaan = false;

    const auto ophalen = [&] {
        try {
            client.Connect();
        } catch (const std::exception& error) {
            AMessage += " : FTP-Connect : " + ErrorMessage(error);
            AFailure = SoortVan(error);
        }
        if (!client.Connected()) {
            return;
        }
        try {
            if (client.CurrentDir() != homeDir) {
                // Another folder than the account's: not the server we mean.
                AMessage += " : Onverwachte FTP-directory: " + client.CurrentDir();
                AFailure = platform::TFtpFailure::Settings;
            } else {
                // Not caught: the client's error reaches the caller as it is.
                client.ChangeDir(downloadDir);
                client.SetTransferType(platform::TFtpTransferType::Binary);
                try {
                    client.Get(AFileName, buffer);
                    gedaan = true;
                    AMessage.clear();
                } catch (const std::exception& error) {
                    AMessage += " : Get : " +
                                (buffer.TeGroot() ? "Het bestand op de FTP-server is groter dan " +
                                                        SizeText(DefaultInputLimit) +
                                                        "; zo groot is een verzamelcertificaat niet."
                                                  : ErrorMessage(error));
                    AFailure = buffer.TeGroot() ? platform::TFtpFailure::Refused : SoortVan(error);
                }
            }
        } catch (...) {
            client.Disconnect();
            throw;
        }
        client.Disconnect();
    };
    if (FOphaalUitvoering) {
        FOphaalUitvoering(client, ophalen);
    } else {
        ophalen();
    }
    if (gedaan) {
        // A new file of mode 0600, renamed into place once written whole:
        // no other user can swap it and no half file is ever used.
        WritePrivateFile(AFolder / AFileName, buffer.Bytes());
    }
    return gedaan;
}

}  // namespace keurvink
