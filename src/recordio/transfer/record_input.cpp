// SPDX-License-Identifier: MIT
// The read transfer: the shared walker says what comes next, the read loop
// acts on it against the unit's records. Every transfer starts on a new
// record and leaves the rest of its last record unread, so it consumes one
// record plus one per record break and per reversion. Failures are numbers
// up to readFormatted, the only place here that reports them.
#include "recordio/transfer/record_input.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "recordio/conversion/decode_fixed.h"
#include "recordio/os_calls.h"
#include "recordio/run/run_error.h"
#include "recordio/run/run_error_messages.h"
#include "recordio/transfer/read_loop.h"

namespace recordio {
namespace {

// Room for a short field with its padding blanks on the stack.
constexpr std::size_t SMALL_FIELD = 128;

}  // namespace

CutDecode decodeCutField(const NumericField& field, const EditItem& edit, std::int8_t scale) noexcept {
  if (field.padding == 0) return {decodeFixedPoint(field.text, edit.decimals, scale), std::nullopt};
  // A field that ran past the record's end is completed with blanks. They
  // are not neutral: "12E" ends in an exponent letter that starts no
  // exponent (0.012 under scale 3) while "12E  " has exponent 0 (12.0).
  // Any number of blanks reads like one, so a field too long for the stack
  // copy gets a single blank instead of w - length of them.
  const std::size_t length = field.text.size();
  const std::size_t blanks = length + field.padding <= SMALL_FIELD ? field.padding : 1;
  const std::size_t size = length + blanks;
  char small[SMALL_FIELD];
  char* copy = small;
  if (size > SMALL_FIELD) {
    copy = static_cast<char*>(osCalls.realloc(nullptr, size));
    if (copy == nullptr) return {{}, RunErrorNumber::FileBufferOutOfMemory};
  }
  if (length != 0) std::memcpy(copy, field.text.data(), length);
  std::memset(copy + length, ' ', blanks);
  const DecodeResult decoded = decodeFixedPoint({copy, size}, edit.decimals, scale);
  if (copy != small) osCalls.free(copy);
  return {decoded, std::nullopt};
}

std::optional<RunErrorNumber> readTransfer(UnitFile& unit, EditList list, IoItemList items) noexcept {
  StopAtBadField watch;
  return readLoop(unit, list, items, watch).error;
}

void readFormatted(std::int32_t unitNumber, EditList list, IoItemList items) {
  UnitFile& unit = connectUnit(unitNumber, false);
  if (const std::optional<RunErrorNumber> error = readTransfer(unit, list, items)) failReadTransfer(unit, *error);
}

}  // namespace recordio
