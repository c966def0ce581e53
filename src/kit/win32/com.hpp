#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <windows.h>

namespace wyvern::kit::win32 {

// Holds one reference to a COM object and releases it when dropped.
template <class T>
class Com {
public:
    Com() = default;
    Com(std::nullptr_t) {}
    // Takes over a reference the caller already owns.
    explicit Com(T* p) : p_(p) {}
    Com(const Com& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    Com(Com&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Com& operator=(Com o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Com() {
        if (p_) p_->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For functions that hand back a new reference: the old one goes first.
    T** put() {
        if (p_) p_->Release();
        p_ = nullptr;
        return &p_;
    }
    template <class U>
    Com<U> as() const {
        Com<U> out;
        if (p_) p_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(out.put()));
        return out;
    }

private:
    T* p_ = nullptr;
};

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// An entry point of a system library loaded from System32 only (never from the executable's
// folder, where a planted copy would run inside the program); null when either is missing.
// The library stays loaded for the life of the process.
FARPROC system_entry_point(const wchar_t* library, const char* name);
template <class Function>
Function system_function(const wchar_t* library, const char* name) {
    // Through the one function type every other converts from without a cast warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(system_entry_point(library, name)));
}

}  // namespace wyvern::kit::win32
