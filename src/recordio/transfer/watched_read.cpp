// SPDX-License-Identifier: MIT
// The watched transfer is the read loop with a Watch that passes everything
// on to the caller and never stops at a field.
#include "recordio/transfer/watched_read.h"

namespace recordio {
namespace {

struct PassOn {
  const ReadWatch& watch;

  void record(std::uint32_t index, std::string_view record) const noexcept {
    if (watch.record != nullptr) watch.record(watch.context, index, record);
  }
  bool field(const FieldRead& field) const noexcept {
    if (watch.field != nullptr) watch.field(watch.context, field);
    return true;
  }
};

}  // namespace

ReadLoopEnd readTransferWatched(UnitFile& unit, EditList list, IoItemList items, const ReadWatch& watch) noexcept {
  PassOn passOn{watch};
  return readLoop(unit, list, items, passOn);
}

}  // namespace recordio
