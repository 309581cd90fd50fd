#pragma once
// The finder of usable certificates: the certificates of the current user's
// personal store that are valid at this moment, in store order, with one of
// them optionally designated by issuer and serial number.
#include <memory>
#include <string>

#include "keurvink/DateTime.h"
#include "keurvink/Object.h"
#include "keurvink/cert/clCertificate.h"
#include "keurvink/cert/clCertificateStore.h"

namespace keurvink {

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
    void Init(bool AVerzamelcertificaatGebruiken, const std::string& AUitgegevenDoor,
              const std::string& ASerienummer);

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

    NowFunction FNow;
    bool FVerzamelcertificaatGebruiken = false;
    int FTeGebruikenCertificaat = -1;
    std::unique_ptr<TclCertificateStore> FCertStore;
    // Refers to certificates of FCertStore->Items(); owns none of them.
    std::unique_ptr<TclCertificateList> FGeldigeCertificaten;
};

// Whether the certificate is valid at ANow: both bounds inclusive.
bool IsGeldigOp(const TclCertificate& ACertificate, TDateTime ANow);

}  // namespace keurvink
