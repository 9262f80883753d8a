#pragma once
// TarvishError is a failure the user may see: one short plain sentence. Details (errno, paths,
// keys) go to the trace log, never into the sentence. Result<T> is a value or such an error.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tarvish {

struct TarvishError {
    std::string message;
    explicit TarvishError(std::string text) : message(std::move(text)) {}
    bool operator==(const TarvishError&) const = default;
};

template <typename T>
class Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(TarvishError error) : v_(std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    const TarvishError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, TarvishError> v_;
};

// A result with no value: success, or an error.
struct Ok {};
using Status = Result<Ok>;
inline Status okStatus() { return Status(Ok{}); }

}  // namespace tarvish
