#pragma once
// Published<T> holds one observable value. subscribe() calls back at once with the current
// value and then on every change, so a view needs no separate first-paint path. set() with an
// equal value publishes nothing. Main thread only.
#include <sigc++/sigc++.h>

#include <functional>
#include <utility>

namespace tarvish {

template <typename T>
class Published {
public:
    Published() = default;
    explicit Published(T initial) : value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }

    // Returns true when the value changed and was published.
    bool set(T next) {
        if (value_ == next) return false;
        value_ = std::move(next);
        changed_.emit(value_);
        return true;
    }

    // Publishes even when equal (for values whose equality is not meaningful).
    void force(T next) {
        value_ = std::move(next);
        changed_.emit(value_);
    }

    sigc::connection subscribe(std::function<void(const T&)> fn) {
        fn(value_);
        return changed_.connect(std::move(fn));
    }

    // Only changes, without the immediate call.
    sigc::signal<void(const T&)>& changed() { return changed_; }

private:
    T value_{};
    sigc::signal<void(const T&)> changed_;
};

}  // namespace tarvish
