// SPDX-License-Identifier: MIT
// The buffer starts at the size every unit's starts at, so tests that lower
// it reach the fill boundaries of a named unit too.
#include "recordio/transfer/named_unit.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "recordio/os_calls.h"
#include "recordio/transfer/record_buffer.h"

namespace recordio {

NamedUnit::NamedUnit(const char* path) noexcept {
  const int descriptor = openUnitPath(path, O_RDONLY);
  setUp(descriptor, descriptor < 0 ? errno : 0);
}

NamedUnit::NamedUnit(StandardInput /*unused*/) noexcept : ownsDescriptor_(false) { setUp(STDIN_FILENO, 0); }

void NamedUnit::setUp(int descriptor, int osError) noexcept {
  file.readOnly = true;
  file.osError = osError;
  if (descriptor < 0) return;
  file.descriptor = descriptor;
  if (!reserveRecordBuffer(file.record, initialRecordBufferSize())) {
    file.osError = ENOMEM;
    return;
  }
  file.connected = true;
}

NamedUnit::~NamedUnit() {
  releaseRecordBuffer(file.record);
  if (ownsDescriptor_ && file.descriptor >= 0) osCalls.close(file.descriptor);
}

}  // namespace recordio
