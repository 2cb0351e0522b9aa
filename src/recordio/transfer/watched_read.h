// SPDX-License-Identifier: MIT
// A read transfer for a program that examines a file instead of using it:
// the same loop as every read transfer, which also shows its caller each
// record it makes current and each numeric field it reads, with where the
// field lies (the transfer's record and the column where the read cursor
// stood, which a comma earlier on the line has moved), and goes on after a
// field that is no number, whose value it leaves as it was. It ends where a
// read transfer ends and says after how many records.
#pragma once

#include <cstdint>
#include <string_view>

#include "recordio/transfer/edit_list.h"
#include "recordio/transfer/read_loop.h"
#include "recordio/transfer/unit_files.h"

namespace recordio {

// What the caller is shown; either function may be null.
struct ReadWatch {
  void* context = nullptr;
  void (*record)(void* context, std::uint32_t index, std::string_view record) = nullptr;
  void (*field)(void* context, const FieldRead& field) = nullptr;
};

// One read transfer on a unit the caller has set up (descriptor and an
// empty buffer), watched. Never ends the process: its end, an error number
// among them (24, 39, 98, 105; never 64), is returned.
ReadLoopEnd readTransferWatched(UnitFile& unit, EditList list, IoItemList items, const ReadWatch& watch) noexcept;

}  // namespace recordio
