#pragma once
// The small pictures of the certificate manager.
#include <QIcon>

namespace keurvink {

// A key: the certificate has a private key that is there and belongs to it.
QIcon SleutelIcoon();
// Nothing, of the same size, so that texts beside it line up with those
// beside a key.
QIcon LeegIcoon();

}  // namespace keurvink
