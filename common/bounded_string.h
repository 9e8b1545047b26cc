// Strings of fixed capacity with inline storage, for a run that never allocates.
//
// A BoundedString<N> holds 0 to N bytes (all 256 values, NUL included) in a buffer inside the
// object. Storing or appending beyond the capacity keeps the first bytes that fit and drops the
// rest: cutting is defined behaviour, never an error. The buffer is always NUL-terminated after
// the last byte held, so it can go straight to a C API (a NUL inside the value ends it there).
// Functions take `const BoundedStringBase&` so that they serve every capacity without templates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/ascii.h"

class BoundedStringBase {
 public:
  BoundedStringBase(const BoundedStringBase&) = delete;

  std::size_t length() const { return length_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return length_ == 0; }
  bool full() const { return length_ == capacity_; }
  const char* data() const { return data_; }
  std::string_view view() const { return {data_, length_}; }
  // Implicit on purpose: a bounded string reads as text wherever text is wanted.
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  char operator[](std::size_t index) const { return data_[index]; }
  char last() const { return data_[length_ - 1]; }  // REQUIRES: !empty()

  // Replaces the value with the first capacity() bytes of `text`.
  BoundedStringBase& operator=(std::string_view text) {
    length_ = 0;
    append(text);
    return *this;
  }
  BoundedStringBase& operator=(const BoundedStringBase& other) { return *this = other.view(); }

  // Adds as much of `text` as fits.
  void append(std::string_view text) {
    std::size_t room = capacity_ - length_;
    std::size_t count = text.size() < room ? text.size() : room;
    if (count > 0) std::memmove(data_ + length_, text.data(), count);
    length_ += count;
    data_[length_] = '\0';
  }
  void append(char c) {
    if (length_ < capacity_) {
      data_[length_++] = c;
      data_[length_] = '\0';
    }
  }
  void clear() {
    length_ = 0;
    data_[0] = '\0';
  }
  void set(std::size_t index, char c) { data_[index] = c; }  // REQUIRES: index < length()

  // Changes the letters a to z into A to Z; every other byte stays.
  void upperCase() {
    for (std::size_t i = 0; i < length_; ++i) data_[i] = ascii::upper(data_[i]);
  }

  bool endsWith(char c) const { return length_ > 0 && data_[length_ - 1] == c; }

  friend bool operator==(const BoundedStringBase& a, std::string_view b) { return a.view() == b; }

 protected:
  BoundedStringBase(char* data, std::size_t capacity) : data_(data), capacity_(capacity) {
    data_[0] = '\0';
  }
  ~BoundedStringBase() = default;

 private:
  char* data_;  // data_[0, length_) is the value; data_[length_] is NUL
  std::size_t capacity_;
  std::size_t length_ = 0;
};

template <std::size_t N>
class BoundedString : public BoundedStringBase {
  static_assert(N >= 1, "a bounded string holds at least one character");

 public:
  BoundedString() : BoundedStringBase(buffer_, N) {}
  // Implicit on purpose, like an assignment: the text is cut to the capacity.
  // NOLINTNEXTLINE(google-explicit-constructor)
  BoundedString(std::string_view text) : BoundedString() { append(text); }
  BoundedString(const BoundedString& other) : BoundedString() { append(other.view()); }
  // NOLINTNEXTLINE(google-explicit-constructor)
  BoundedString(const BoundedStringBase& other) : BoundedString() { append(other.view()); }
  BoundedString& operator=(const BoundedString& other) {
    BoundedStringBase::operator=(other.view());
    return *this;
  }
  BoundedString& operator=(std::string_view text) {
    BoundedStringBase::operator=(text);
    return *this;
  }
  BoundedString& operator=(const BoundedStringBase& other) {
    BoundedStringBase::operator=(other.view());
    return *this;
  }

 private:
  char buffer_[N + 1];
};
