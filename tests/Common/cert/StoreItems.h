#pragma once
#include <string>
#include <vector>

#include "keurvink/cert/clCertificateStore.h"

namespace keurvink::test {

// The IssuedTo texts of a store's Items, in order.
inline std::vector<std::string> IssuedToOf(TclCertificateStore& AStore)
{
    std::vector<std::string> names;
    for (int i = 0; i < AStore.Items().Count(); ++i) {
        names.push_back(AStore.Items()[i]->IssuedTo());
    }
    return names;
}

}  // namespace keurvink::test
