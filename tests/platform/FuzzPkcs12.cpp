// Any bytes as a PKCS#12 file, opened with the empty password and with none,
// its keys kept in memory. Nothing may crash, leak or raise anything but our
// own errors; nothing reaches the disk, whether the file is refused or read;
// and the certificates of a file that is read, written to a file of ours
// and read again, come back the same and in the same order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "TestFolders.h"
#include "keurvink/Exception.h"
#include "keurvink/platform/CertStore.h"
#include "keurvink/platform/Pfx.h"

namespace {

std::vector<keurvink::TBytes> Certificates(keurvink::platform::TCertStore& AStore)
{
    std::vector<keurvink::TBytes> certificates;
    for (const auto& context : AStore.Enumerate()) {
        certificates.push_back(context->Encoded());
    }
    return certificates;
}

// The store folder stays as it was: empty.
void NothingWritten()
{
    const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
    if (!std::filesystem::is_empty(data)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    keurvink::test::UsePrivateFolders();
    std::atexit([] { keurvink::test::RemoveTestRoot(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace keurvink;
    const TByteSpan bytes(AData, ASize);
    if (!platform::PfxIsPfxBlob(bytes)) {
        return 0;
    }
    std::vector<TBytes> read;
    try {
        const auto imported = platform::PfxImportWithTypedPassword(bytes, "", platform::PfxNoPersistKey);
        read = Certificates(*imported->Store());
    } catch (const Exception&) {
        NothingWritten();  // refusing the input is a right answer, and changes nothing
        return 0;
    }
    NothingWritten();
    if (read.empty()) {
        return 0;
    }
    const auto store = platform::OpenMemoryStore();
    for (const TBytes& der : read) {
        store->Add(*platform::CreateCertificateContext(der), platform::TAddDisposition::Always);
    }
    const TBytes ours = platform::PfxExportCertStore(*store, "", 0);
    if (Certificates(*platform::PfxImportCertStore(ours, std::string(), 0)->Store()) != read) {
        __builtin_trap();
    }
    NothingWritten();
    return 0;
}
