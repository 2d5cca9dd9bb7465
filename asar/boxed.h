/*
 * Gives a unique_ptr the interface of an optional, with null standing for no value. Moving hands
 * over the pointer and leaves the source empty, unlike a moved-from std::optional, which still
 * holds a value.
 */
#pragma once
// An optional value kept on the heap, for a field that most nodes leave empty: an empty
// one costs one pointer. Reads like std::optional; copies copy the value.
#include <concepts>
#include <memory>
#include <optional>
#include <utility>

namespace asar {

template <class T>
class Boxed {
 public:
  Boxed() noexcept = default;
  Boxed(std::nullopt_t) noexcept {}
  Boxed(const Boxed& other) : value_(other ? std::make_unique<T>(*other) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  // Boxed itself is excluded, or copying from a non-const Boxed could prefer this template to the
  // copy constructor.
  template <class U>
    requires(!std::same_as<std::remove_cvref_t<U>, Boxed> && std::constructible_from<T, U &&>)
  Boxed(U&& value) : value_(std::make_unique<T>(std::forward<U>(value))) {}

  Boxed& operator=(const Boxed& other) {
    // The copy is made before the old value is released, so a throwing copy leaves this box as it
    // was.
    if (this != &other) value_ = other ? std::make_unique<T>(*other) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  Boxed& operator=(std::nullopt_t) noexcept {
    value_.reset();
    return *this;
  }
  Boxed& operator=(const std::optional<T>& value) {
    if (value) emplace(*value);
    else value_.reset();
    return *this;
  }
  template <class U>
    requires(!std::same_as<std::remove_cvref_t<U>, Boxed> && std::constructible_from<T, U &&>)
  Boxed& operator=(U&& value) {
    emplace(std::forward<U>(value));
    return *this;
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    // The new value is built first, so the arguments may refer to the current one. Afterwards the
    // old object is gone, and references or pointers to it dangle.
    value_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *value_;
  }
  void reset() noexcept { value_.reset(); }

  bool has_value() const noexcept { return value_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  // The operators * and -> do not check for a value, so the caller must know there is one; value()
  // throws std::bad_optional_access on an empty box.
  T& operator*() noexcept { return *value_; }
  const T& operator*() const noexcept { return *value_; }
  T* operator->() noexcept { return value_.get(); }
  const T* operator->() const noexcept { return value_.get(); }
  T& value() {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  const T& value() const {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }
  template <class U>
  T value_or(U&& fallback) const {
    // Returns a copy in both cases, so changing the result does not touch the box.
    return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
  }
  std::optional<T> as_optional() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

  template <class U>
  friend bool operator==(const Boxed& boxed, const U& value) {
    // An empty box is unequal to every plain value, while two empty boxes are equal to each other.
    return boxed && *boxed == value;
  }
  friend bool operator==(const Boxed& a, const Boxed& b) { return a ? (b && *a == *b) : !b; }
  friend bool operator==(const Boxed& boxed, std::nullopt_t) { return !boxed; }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace asar
