#pragma once
// What Keurvink knows of PKIoverheid: the roots it trusts for it, the
// fingerprints of the genuine roots and CAs, and the certificate policies
// of services certificates. The facts are data files installed with the
// program; a user (or a test PKI) adds roots of a new generation in
// keurvink/pkioverheid-wortels.pem under the configuration folders.
#include <filesystem>
#include <string>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/platform/CertContext.h"
#include "keurvink/platform/CertStore.h"

namespace keurvink {

// The folder of the installed PKIoverheid data: share/keurvink/pkioverheid
// beside the program's own folder (where `cmake --install` and the package
// put it, and where the build puts it for the build's programs), else below
// a folder of $XDG_DATA_DIRS (by default /usr/local/share and /usr/share).
// Raises Exception (Dutch) when there is none.
std::filesystem::path PkiOverheidGegevensMap();

// The user's own roots: keurvink/pkioverheid-wortels.pem under
// $XDG_CONFIG_HOME and under each folder of $XDG_CONFIG_DIRS, those that
// exist.
std::vector<std::filesystem::path> EigenWortelBestanden();

struct TBekendeCa {
    std::string Generatie;  // "G1", "G4"
    std::string Naam;       // the subject's common name
    TBytes Sha256;          // of the DER certificate
};

class TPkiOverheid {
public:
    // Reads the installed data, the user's root files and the setting
    // PKIoverheidDienstOids. Raises Exception (Dutch) when the installed
    // data is missing or damaged, when a built-in root is not one of the
    // known fingerprints, or when a user's root file cannot be read.
    static TPkiOverheid Laad();

    // The trust anchors Keurvink brings: the built-in roots and the user's.
    // borrowed: the store lives as long as this object or the caller's copy.
    const platform::HCertStore& Wortels() const noexcept { return FWortels; }
    // Whether a root counts as a PKIoverheid root: a built-in one, one of
    // the user's file, or one whose fingerprint is a known PKIoverheid root.
    bool IsPkiOverheidWortel(const platform::TCertContext& ACertificate) const;
    // The known root or CA with this certificate's fingerprint, or null.
    const TBekendeCa* BekendeCa(const platform::TCertContext& ACertificate) const;

    // The policy OIDs of services certificates: the built-in list, then the
    // setting's.
    const std::vector<std::string>& DienstOids() const noexcept { return FDienstOids; }

private:
    std::vector<TBekendeCa> FBekend;
    std::vector<TBytes> FEigenWortels;  // fingerprints of the built-in and the user's roots
    platform::HCertStore FWortels;
    std::vector<std::string> FDienstOids;
};

}  // namespace keurvink
