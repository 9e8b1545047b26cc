/*
 * Converts a record between its stored bytes and a DxRecord; decoding clamps oversized lengths,
 * while encoding relies on the caller to keep them in range.
 */
#include "database/dx_record.h"

#include <cstring>

void decodeDxRecord(const unsigned char* bytes, DxRecord& record) {
  const std::size_t stored = bytes[dxRecordField::kInfoLength];
  record.callSign = storedCallSign(bytes);
  // A stored length of 200 is cut to 150, so the view ends at byte 158, the record's last.
  record.info = std::string_view(reinterpret_cast<const char*>(bytes + dxRecordField::kInfo),
                                 stored < kInfoCapacity ? stored : kInfoCapacity);
}

void encodeDxRecord(std::string_view callSign, std::string_view info,
                    unsigned char (&bytes)[kDxRecordSize]) {
  // Must come first: the copies below write only as many bytes as each text has.
  std::memset(bytes, 0, sizeof bytes);
  bytes[dxRecordField::kCallLength] = static_cast<unsigned char>(callSign.size());
  std::memcpy(bytes + dxRecordField::kCallSign, callSign.data(), callSign.size());
  bytes[dxRecordField::kInfoLength] = static_cast<unsigned char>(info.size());
  std::memcpy(bytes + dxRecordField::kInfo, info.data(), info.size());
}
