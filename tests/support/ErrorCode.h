#pragma once
#include <functional>

#include "keurvink/Exception.h"

namespace keurvink::test {

// The ErrorCode of the EclCryptError that the action raises, or 0 when it
// raises none.
inline int ErrorCodeOf(const std::function<void()>& AAction)
{
    try {
        AAction();
    } catch (const EclCryptError& error) {
        return error.ErrorCode();
    }
    return 0;
}

}  // namespace keurvink::test
