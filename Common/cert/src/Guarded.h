#pragma once
// Guarded steps: an error escaping a step is replaced by a general error
// whose message is the step's label, CR LF, and the caught message, so that
// nested steps build a readable trace, outermost step first.
#include <exception>
#include <string>
#include <utility>

#include "keurvink/Exception.h"

namespace keurvink::detail {

[[noreturn]] inline void RaiseTraced(const std::string& ALabel, std::exception_ptr ACaught)
{
    std::string message;
    try {
        std::rethrow_exception(ACaught);
    } catch (const std::exception& error) {
        message = ErrorMessage(error);
    } catch (...) {
        message = "Unknown error";
    }
    throw Exception(ALabel + "\r\n" + message);
}

// Runs AStep; AMakeLabel is only called when the step fails.
template <class TLabel, class TStep>
decltype(auto) GuardedStep(TLabel&& AMakeLabel, TStep&& AStep)
{
    try {
        return std::forward<TStep>(AStep)();
    } catch (...) {
        RaiseTraced(std::forward<TLabel>(AMakeLabel)(), std::current_exception());
    }
}

template <class TStep>
decltype(auto) Guarded(const char* ALabel, TStep&& AStep)
{
    return GuardedStep([ALabel] { return std::string(ALabel); }, std::forward<TStep>(AStep));
}

}  // namespace keurvink::detail
