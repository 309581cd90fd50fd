#include "LegacyProvider.h"

#include <openssl/err.h>
#include <openssl/provider.h>

namespace keurvink::platform {

void EnsureLegacyAlgorithms()
{
    // Loading any provider by hand ends the automatic loading of the default
    // one, so the default provider is loaded first. Both stay loaded for the
    // life of the process.
    static const bool loaded = [] {
        ::OSSL_PROVIDER_load(nullptr, "default");
        const bool legacy = ::OSSL_PROVIDER_load(nullptr, "legacy") != nullptr;
        ::ERR_clear_error();
        return legacy;
    }();
    (void)loaded;
}

}  // namespace keurvink::platform
