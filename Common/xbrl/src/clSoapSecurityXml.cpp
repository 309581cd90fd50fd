// TEMPORARY until the DOM layer lands: replaced before merging.
#include <stdexcept>
#include "keurvink/xbrl/clSoapSecurity.h"
namespace keurvink::platform { class TXmlNode {}; }
namespace keurvink {
void TclSoapTimestamp::Build(platform::TXmlNode, const std::string&) { throw std::logic_error("todo"); }
void TclSoapTimestamp::Parse(platform::TXmlNode, const std::string&) { throw std::logic_error("todo"); }
void TclBinarySecurityToken::Build(platform::TXmlNode, platform::TXmlNode, const std::string&, const TclCertificate&) { throw std::logic_error("todo"); }
void TclBinarySecurityToken::Parse(platform::TXmlNode, const std::string&) { throw std::logic_error("todo"); }
void TclSoapAddressList::Build(platform::TXmlNode, const std::string&) { throw std::logic_error("todo"); }
void TclSoapAddressList::Parse(platform::TXmlNode, const std::string&) { throw std::logic_error("todo"); }
}
