#pragma once
// The description of the key in a key container.
#include <string>

#include "keurvink/cert/clCertificate.h"

namespace keurvink {

class TclCertificateKey {
public:
    // Reads the container AName of the provider ACSP of the current user. A
    // container that does not exist raises EclCryptError (0x80090016).
    TclCertificateKey(const std::string& AName, const std::string& ACSP);

    const std::string& Name() const noexcept { return FName; }
    // ktSignature when the container holds a signature key pair and no
    // exchange key pair, ktKeyExchange otherwise.
    TclCertificateKeyType KeyType() const noexcept { return FKeyType; }
    // Of the key pair of KeyType; 0 and empty texts for a container that
    // holds no key pair.
    int Length() const noexcept { return FLength; }
    const std::string& Algorithm() const noexcept { return FAlgorithm; }
    const std::string& AlgorithmName() const noexcept { return FAlgorithmName; }
    bool Exportable() const noexcept { return FExportable; }

private:
    std::string FName;
    TclCertificateKeyType FKeyType = TclCertificateKeyType::ktKeyExchange;
    int FLength = 0;
    std::string FAlgorithm;
    std::string FAlgorithmName;
    bool FExportable = false;
};

}  // namespace keurvink
