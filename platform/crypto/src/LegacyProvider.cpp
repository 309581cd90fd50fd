#include "LegacyProvider.h"

#include <openssl/err.h>
#include <openssl/provider.h>

#include <memory>

#include "keurvink/CFree.h"

namespace keurvink::platform {
namespace {

using ProviderPtr = std::unique_ptr<OSSL_PROVIDER, CFree<&::OSSL_PROVIDER_unload>>;

// Loading any provider by hand ends the automatic loading of the default
// one, so the default provider is loaded first. Both stay loaded until the
// process ends, when they are handed back before OpenSSL cleans up.
struct TLoadedProviders {
    ProviderPtr Default{::OSSL_PROVIDER_load(nullptr, "default")};
    ProviderPtr Legacy{::OSSL_PROVIDER_load(nullptr, "legacy")};
};

}  // namespace

void EnsureLegacyAlgorithms()
{
    static const TLoadedProviders providers;
    ::ERR_clear_error();
}

}  // namespace keurvink::platform
