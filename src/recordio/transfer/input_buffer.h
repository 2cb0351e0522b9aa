// SPDX-License-Identifier: MIT
// Cutting a unit's file into records: the unit's buffer is filled from the
// file and searched for line feeds; records are handed out in place, as
// views into the buffer, and are never copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "recordio/transfer/unit_files.h"

namespace recordio {

// The most one system read asks for; a fill of a larger free space makes
// several reads.
inline constexpr std::size_t MAX_READ_BYTES = 131072;

// A record, or the error number that prevented it: EndOfFileDuringRead (end
// of file, or a record that is the single byte 0x1A), ErrorDuringRead (a
// failed read; the unit's osError holds errno) or FileBufferOutOfMemory
// (the buffer could not grow).
struct RecordFetch {
  std::string_view record;
  std::optional<RunErrorNumber> error;
};

// The next record of the unit, without its line feed and without one
// carriage return before it; the view stays valid until the next fetch on
// the unit. Reports nothing: the read transfer decides how a failure ends.
RecordFetch fetchRecord(UnitFile& unit) noexcept;

}  // namespace recordio
