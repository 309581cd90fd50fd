#pragma once
// The finder of usable certificates: the certificates of the current user's
// personal store that are valid at this moment, in store order, with one of
// them optionally designated by issuer and serial number; or, for users
// without a certificate of their own, the collective certificate of today.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "keurvink/DateTime.h"
#include "keurvink/Object.h"
#include "keurvink/cert/clCertificate.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/FtpClient.h"

namespace keurvink {

// The collective path's own messages, exactly as the helpdesk knows them.
inline const std::string GeenVerzamelcertificaatVandaag =
    "Voor de datum van vandaag zijn geen verzamelcertifcaat-gegevens in dit progamma aanwezig.Controleer de datum "
    "op uw computer en/of gebruik een update van dit programma.";
inline const std::string BestandOphalenMislukt = "Bestand ophalen mislukt.";
inline const std::string VerzamelcertificaatbestandOntbreekt = "Verzamelcertificaatbestand ontbreekt: ";

// Runs AOphalen, the whole FTP conversation of a collective-certificate
// fetch on AClient, and returns when it has ended, passing on what it
// raised. The window runs it on a thread of its own and may call
// AClient.Cancel() meanwhile; by default it runs in place.
using TOphaalUitvoering = std::function<void(platform::TFtpClient& AClient, const std::function<void()>& AOphalen)>;

// The folder of the fetched collective-certificate files:
// verzamelcertificaten in the user's data folder ($XDG_DATA_HOME/keurvink).
std::filesystem::path VerzamelcertificaatMap();

class TGeldigeCertificaten : public TObject {
public:
    // ANow gives the current local date-time; tests hand in a fixed instant.
    explicit TGeldigeCertificaten(NowFunction ANow = &keurvink::Now);
    // Empties the result list without touching the certificates, then closes
    // and releases the store, which destroys every certificate handed out.
    ~TGeldigeCertificaten() override;
    TGeldigeCertificaten(const TGeldigeCertificaten&) = delete;
    TGeldigeCertificaten& operator=(const TGeldigeCertificaten&) = delete;

    // Opens the personal store "MY" and keeps the certificates valid now
    // (ValidFrom <= now <= ValidTo, both bounds inclusive, full date-time
    // precision). A valid certificate whose IssuedBy and SerialNumber equal
    // the given texts exactly becomes TeGebruikenCertificaat; with several
    // matches the last one in store order wins. Called once per finder.
    // Raises Exception with the finder's Dutch messages; certificates found
    // before a failure in the walk stay in the list.
    //
    // With AVerzamelcertificaatGebruiken the issuer and serial number are
    // not used: the first row of the collective-certificate table that
    // applies now names a file in VerzamelcertificaatMap(), fetched from
    // FtpDownloadDir when it is not there yet, which is imported with the
    // row's descrambled password into the finder's own store; its first
    // certificate is the one result, designated. The private key lives in a
    // key container of this process, in memory, removed when the finder
    // goes. Raises unwrapped: GeenVerzamelcertificaatVandaag when no row
    // applies; the table file's, the alphabets' and the settings' Dutch
    // messages; EFtpError "Bestand ophalen mislukt." CR LF and the reasons
    // collected ("Fout bij ophalen <file> : FTP-Connect : ...",
    // " : Onverwachte FTP-directory: ...", " : Get : ...") when the fetch
    // fails, the kind of failure being the first reason's; the client's own
    // error when the download folder cannot be entered; the import's error
    // (a wrong password: EclCryptError). A failed fetch leaves no file.
    void Init(bool AVerzamelcertificaatGebruiken, const std::string& AUitgegevenDoor,
              const std::string& ASerienummer);

    // How the collective certificate's FTP transfer runs (see
    // TOphaalUitvoering); set it before Init.
    void SetOphaalUitvoering(TOphaalUitvoering AUitvoering) { FOphaalUitvoering = std::move(AUitvoering); }

    // The number of valid certificates. Before Init raises
    // "TGeldigeCertificaten is nog niet geinitialiseerd (Count).".
    int Count() const;
    // The certificate at AIndex of the result list, borrowed: the store owns
    // it and it lives as long as this finder. Before Init raises the
    // "(GetItems)" message; an index outside 0 .. Count - 1 raises EListError.
    TclCertificate* GetItems(int AIndex) const;
    TclCertificate* operator[](int AIndex) const { return GetItems(AIndex); }

    // The designated index into the result list, -1 when none.
    int TeGebruikenCertificaat() const noexcept { return FTeGebruikenCertificaat; }
    // -1 or an index of the result list; any other value raises EListError
    // and changes nothing.
    void SetTeGebruikenCertificaat(int AValue);

    bool VerzamelcertificaatGebruiken() const noexcept { return FVerzamelcertificaatGebruiken; }

private:
    void ZoekGeldigeCertificaten(const std::string& AUitgegevenDoor, const std::string& ASerienummer);
    void GebruikVerzamelcertificaat();
    // Fetches AFileName from FtpDownloadDir into AFolder (a new file of
    // mode 0600, in place only once complete). True with AMessage empty on
    // success; false with the reasons collected in AMessage and their kind
    // in AFailure.
    bool BestandOphalen(const std::filesystem::path& AFolder, const std::string& AFileName, std::string& AMessage,
                        platform::TFtpFailure& AFailure);

    NowFunction FNow;
    TOphaalUitvoering FOphaalUitvoering;
    bool FVerzamelcertificaatGebruiken = false;
    int FTeGebruikenCertificaat = -1;
    std::unique_ptr<TclCertificateStore> FCertStore;
    // Refers to certificates of FCertStore->Items(); owns none of them.
    std::unique_ptr<TclCertificateList> FGeldigeCertificaten;
};

// Whether the certificate is valid at ANow: both bounds inclusive.
bool IsGeldigOp(const TclCertificate& ACertificate, TDateTime ANow);

}  // namespace keurvink
