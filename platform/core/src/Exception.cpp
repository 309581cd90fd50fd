/*
 * Builds the exceptions of the library and gets a text out of any std::exception.
 */
#include "keurvink/Exception.h"

#include <utility>

namespace keurvink {

Exception::Exception(std::string AMessage) : FMessage(std::move(AMessage)) {}

EListError EListError::IndexOutOfBounds(long long AIndex)
{
    return EListError("List index out of bounds (" + std::to_string(AIndex) + ")");
}

EclCryptError::EclCryptError(std::string AMessage, int AErrorCode)
    : Exception(std::move(AMessage)), FErrorCode(AErrorCode)
{
}

std::string ErrorMessage(const std::exception& AError)
{
    // Casting a pointer yields null for a foreign exception instead of throwing, and what() then
    // supplies the text.
    if (const auto* own = dynamic_cast<const Exception*>(&AError)) {
        return own->Message();
    }
    return AError.what();
}

}  // namespace keurvink
