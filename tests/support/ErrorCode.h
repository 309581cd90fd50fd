#pragma once
#include <functional>

#include "keurvink/Exception.h"

namespace keurvink::test {

// The ErrorCode of the error that the action raises (EclCryptError unless
// another error class with an ErrorCode is named), or 0 when it raises none.
template <class TError = EclCryptError>
int ErrorCodeOf(const std::function<void()>& AAction)
{
    try {
        AAction();
    } catch (const TError& error) {
        return error.ErrorCode();
    }
    return 0;
}

}  // namespace keurvink::test
