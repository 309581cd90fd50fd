#pragma once

namespace keurvink {

// Root of the classes that raise events: the Sender of an event handler.
class TObject {
public:
    virtual ~TObject() = default;
};

}  // namespace keurvink
