#include "HttpTestServer.h"

namespace keurvink::test {

THttpTestServer::THttpTestServer(const std::filesystem::path& AFolder)
    : FServer({"/usr/bin/python3", KEURVINK_HTTP_SERVER_SCRIPT, AFolder.string()})
{
}

}  // namespace keurvink::test
