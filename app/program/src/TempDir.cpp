// The temporary folder of FileUtils and the text rule it shares.
#include "keurvink/platform/SystemInfo.h"
#include "keurvink/program/FileUtils.h"

namespace keurvink {
namespace {

std::string WithoutTrailing(const std::string& AValue, char ASeparator)
{
    if (!AValue.empty() && AValue.back() == ASeparator) {
        return AValue.substr(0, AValue.size() - 1);
    }
    return AValue;
}

}  // namespace

void StripTrailingBackslash(const std::string& AValue, std::string& AResult)
{
    AResult = WithoutTrailing(AValue, '\\');
}

void GetTempDir(std::string& AFolder)
{
    AFolder = WithoutTrailing(platform::PrivateTempFolder().string(), '/');
}

}  // namespace keurvink
