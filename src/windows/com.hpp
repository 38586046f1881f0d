#pragma once
// Just enough COM plumbing for the WebView2 shell: an owning interface pointer and
// handler objects that forward Invoke to a function object.

#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace tapburn::platform {

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    // Takes over one reference.
    static ComPtr adopt(T* raw) {
        ComPtr p;
        p.raw_ = raw;
        return p;
    }
    // Adds a reference of its own.
    static ComPtr share(T* raw) {
        if (raw != nullptr) raw->AddRef();
        return adopt(raw);
    }
    ComPtr(const ComPtr& other) : raw_(other.raw_) {
        if (raw_ != nullptr) raw_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : raw_(std::exchange(other.raw_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(raw_, other.raw_);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() {
        if (raw_ != nullptr) std::exchange(raw_, nullptr)->Release();
    }
    T* get() const { return raw_; }
    T* operator->() const { return raw_; }
    explicit operator bool() const { return raw_ != nullptr; }
    // For out-parameters: releases what it held and hands out its slot.
    T** put() {
        reset();
        return &raw_;
    }
    // QueryInterface for an interface that names its identifier `iid`.
    template <typename U>
    ComPtr<U> query() const {
        ComPtr<U> out;
        if (raw_ != nullptr) raw_->QueryInterface(U::iid, reinterpret_cast<void**>(out.put()));
        return out;
    }

private:
    T* raw_ = nullptr;
};

// A string the runtime allocated with CoTaskMemAlloc, copied and freed.
inline std::wstring take_co_string(LPWSTR text) {
    std::wstring copy = text != nullptr ? std::wstring(text) : std::wstring();
    if (text != nullptr) CoTaskMemFree(text);
    return copy;
}

// A reference-counted object implementing `Interface`, whose Invoke(Args...) calls `fn`.
template <typename Interface, typename... Args>
class Handler final : public Interface {
public:
    using Fn = std::function<HRESULT(Args...)>;
    static ComPtr<Interface> make(Fn fn) { return ComPtr<Interface>::adopt(new Handler(std::move(fn))); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, Interface::iid)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_(args...); }

private:
    explicit Handler(Fn fn) : fn_(std::move(fn)) {}
    ~Handler() = default;

    std::atomic<ULONG> refs_{1};
    Fn fn_;
};

}  // namespace tapburn::platform
