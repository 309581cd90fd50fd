#include "SystemAnchors.h"

#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

namespace keurvink::platform {
namespace {

using X509StorePtr = std::unique_ptr<X509_STORE, CFree<&::X509_STORE_free>>;
using X509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, CFree<&::X509_STORE_CTX_free>>;

const char* EnvironmentOr(const char* AVariable, const char* ADefault)
{
    const char* value = std::getenv(AVariable);
    return value != nullptr ? value : ADefault;
}

bool SameFile(const char* A, const char* B)
{
    std::error_code error;
    return std::filesystem::equivalent(A, B, error) && !error;
}

// A name as OpenSSL's hashed folders give their certificates: eight hex
// digits of the subject's hash, a dot, a number ("1a2b3c4d.0").
bool IsHashedName(std::string_view AName)
{
    const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    return AName.size() > 9 && AName[8] == '.' && std::all_of(AName.begin(), AName.begin() + 8, isHex) &&
           std::all_of(AName.begin() + 9, AName.end(), isDigit);
}

// Whether one of the folders (a list separated by colons, as OpenSSL takes
// it) holds a certificate under a hashed name.
bool HoldsHashedNames(std::string_view AFolders)
{
    while (!AFolders.empty()) {
        const std::size_t colon = AFolders.find(':');
        const std::filesystem::path folder(AFolders.substr(0, colon));
        AFolders = colon == std::string_view::npos ? std::string_view() : AFolders.substr(colon + 1);
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            if (IsHashedName(it->path().filename().native())) {
                return true;
            }
        }
    }
    return false;
}

// A bundle file, read once and indexed by subject; a certificate of it is
// parsed when a chain first names it.
class TBundle {
public:
    explicit TBundle(const char* AFile)
    {
        BioPtr bio(::BIO_new_file(AFile, "r"));
        while (bio) {
            char* rawName = nullptr;
            char* rawHeader = nullptr;
            unsigned char* rawData = nullptr;
            long length = 0;
            if (::PEM_read_bio(bio.get(), &rawName, &rawHeader, &rawData, &length) != 1) {
                break;
            }
            const std::unique_ptr<char, TOpenSslFree> name(rawName);
            const std::unique_ptr<char, TOpenSslFree> header(rawHeader);
            const std::unique_ptr<unsigned char, TOpenSslFree> data(rawData);
            // The labels that OpenSSL's certificate reader takes.
            if (std::strcmp(name.get(), PEM_STRING_X509) != 0 && std::strcmp(name.get(), PEM_STRING_X509_OLD) != 0) {
                continue;
            }
            TAnchor anchor;
            anchor.Der.assign(data.get(), data.get() + length);
            if (const auto index = CertIndexOf(anchor.Der)) {
                FBySubjectHash.emplace(index->SubjectHash, FAnchors.size());
                FAnchors.push_back(std::move(anchor));
            }
        }
        ::ERR_clear_error();
    }

    void Find(const TNameKey& AName, std::vector<X509*>& AFound)
    {
        const auto [first, last] = FBySubjectHash.equal_range(AName.Hash());
        for (auto it = first; it != last; ++it) {
            TAnchor& anchor = FAnchors[it->second];
            if (!anchor.Parsed && !anchor.Unreadable) {
                const unsigned char* in = anchor.Der.data();
                anchor.Parsed.reset(::d2i_X509(nullptr, &in, static_cast<long>(anchor.Der.size())));
                anchor.Unreadable = !anchor.Parsed;
                ::ERR_clear_error();
            }
            if (anchor.Parsed && AName.IsSubjectOf(anchor.Parsed.get())) {
                AFound.push_back(anchor.Parsed.get());
            }
        }
    }

private:
    struct TAnchor {
        TBytes Der;
        X509Ptr Parsed;
        bool Unreadable = false;
    };

    std::vector<TAnchor> FAnchors;
    std::multimap<std::int64_t, std::size_t> FBySubjectHash;
};

// The hashed folder, through OpenSSL's own look-up, which reads the files
// of a name's hash when that name is first asked for and keeps them.
class TFolder {
public:
    explicit TFolder(const char* AFolders) : FStore(::X509_STORE_new())
    {
        X509_LOOKUP* lookup = FStore ? ::X509_STORE_add_lookup(FStore.get(), ::X509_LOOKUP_hash_dir()) : nullptr;
        if (lookup == nullptr || ::X509_LOOKUP_add_dir(lookup, AFolders, X509_FILETYPE_PEM) != 1) {
            FStore.reset();
        }
        ::ERR_clear_error();
    }

    void Find(const TNameKey& AName, std::vector<X509*>& AFound)
    {
        X509StoreCtxPtr context(::X509_STORE_CTX_new());
        if (!FStore || !context || ::X509_STORE_CTX_init(context.get(), FStore.get(), nullptr, nullptr) != 1) {
            ::ERR_clear_error();
            return;
        }
        STACK_OF(X509)* found = ::X509_STORE_CTX_get1_certs(context.get(), AName.Name());
        for (int i = 0; i < sk_X509_num(found); ++i) {
            // The store keeps its own reference for the rest of the process.
            AFound.push_back(sk_X509_value(found, i));
        }
        sk_X509_pop_free(found, ::X509_free);
        ::ERR_clear_error();
    }

private:
    X509StorePtr FStore;
};

class TSystemAnchors {
public:
    static TSystemAnchors& Instance()
    {
        static TSystemAnchors anchors;
        return anchors;
    }

    std::vector<X509*> FindBySubject(const TNameKey& AName)
    {
        const std::lock_guard lock(FFinding);
        std::vector<X509*> found;
        if (AName.Valid()) {
            FFolder.Find(AName, found);
            if (FBundle) {
                FBundle->Find(AName, found);
            }
        }
        return found;
    }

private:
    TSystemAnchors() : FFolder(EnvironmentOr(::X509_get_default_cert_dir_env(), ::X509_get_default_cert_dir()))
    {
        const char* folder = EnvironmentOr(::X509_get_default_cert_dir_env(), ::X509_get_default_cert_dir());
        const char* bundle = EnvironmentOr(::X509_get_default_cert_file_env(), ::X509_get_default_cert_file());
        // The system's tool that fills OpenSSL's default folder writes the
        // same certificates into its default bundle: reading that as well
        // would find nothing new.
        const bool sameAsFolder = SameFile(bundle, ::X509_get_default_cert_file()) &&
                                  SameFile(folder, ::X509_get_default_cert_dir()) && HoldsHashedNames(folder);
        if (!sameAsFolder) {
            FBundle.emplace(bundle);
        }
    }

    std::mutex FFinding;
    TFolder FFolder;
    std::optional<TBundle> FBundle;
};

}  // namespace

std::vector<X509*> SystemAnchorsBySubject(const TNameKey& AName)
{
    return TSystemAnchors::Instance().FindBySubject(AName);
}

}  // namespace keurvink::platform
