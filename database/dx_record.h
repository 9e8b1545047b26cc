// A record of dx.dat, as its 159 bytes hold it: a call-sign length, 7 call-sign bytes, an
// information length and 150 information bytes. A length above its field's size counts as the
// whole field; the bytes after a field's text are 0 as written and ignored as read.
//
// The encoder and the decoder both place the fields by the offsets named here, and so does every
// other reader of the bytes as stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bounded_string.h"

inline constexpr std::uint32_t kDxRecordSize = 159;
inline constexpr std::size_t kCallSignCapacity = 7;
inline constexpr std::size_t kInfoCapacity = 150;

// Where each field begins in the record bytes.
namespace dxRecordField {
inline constexpr std::size_t kCallLength = 0;
inline constexpr std::size_t kCallSign = kCallLength + 1;                  // 1
inline constexpr std::size_t kInfoLength = kCallSign + kCallSignCapacity;  // 8
inline constexpr std::size_t kInfo = kInfoLength + 1;                      // 9
static_assert(kInfo + kInfoCapacity == kDxRecordSize);
}  // namespace dxRecordField

using CallSign = BoundedString<kCallSignCapacity>;

struct DxRecord {
  CallSign callSign;
  BoundedString<kInfoCapacity> info;
};

// The call sign of the record bytes at `bytes`, read in place: the scan of a range compares call
// signs without decoding the rest.
inline std::string_view storedCallSign(const unsigned char* bytes) {
  const std::size_t stored = bytes[dxRecordField::kCallLength];
  return {reinterpret_cast<const char*>(bytes + dxRecordField::kCallSign),
          stored < kCallSignCapacity ? stored : kCallSignCapacity};
}

// Decodes 159 record bytes.
void decodeDxRecord(const unsigned char* bytes, DxRecord& record);
// Encodes a record. REQUIRES: `callSign` at most 7 bytes, `info` at most 150.
void encodeDxRecord(std::string_view callSign, std::string_view info,
                    unsigned char (&bytes)[kDxRecordSize]);
