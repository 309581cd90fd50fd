#pragma once
// One deleter template for C library handles:
//   using X509Ptr = std::unique_ptr<X509, CFree<&::X509_free>>;

namespace keurvink {

template <auto Fn>
struct CFree {
    template <class T>
    void operator()(T* p) const noexcept
    {
        if (p != nullptr) {
            Fn(p);
        }
    }
};

}  // namespace keurvink
