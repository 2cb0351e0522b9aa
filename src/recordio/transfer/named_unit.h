// SPDX-License-Identifier: MIT
// A unit over a file its caller names, for a program that examines a table
// instead of merging it: it has no number and no place in the unit table,
// but its file is opened through the same open as every unit's, so a rule
// that all of them follow reaches it too. It is opened read-only, its
// buffer is set up with the open and released with the unit, and read
// transfers (readLoop, readTransfer) run on it as on any connected unit.
// Standard input is taken as it is and never closed, as cat reads "-".
#pragma once

#include "recordio/transfer/unit_files.h"

namespace recordio {

class NamedUnit {
 public:
  // Opens path read-only; on failure opened() is false and file.osError
  // holds the system's reason.
  explicit NamedUnit(const char* path) noexcept;
  // The process's standard input.
  struct StandardInput {};
  explicit NamedUnit(StandardInput) noexcept;
  ~NamedUnit();
  NamedUnit(const NamedUnit&) = delete;
  NamedUnit& operator=(const NamedUnit&) = delete;

  bool opened() const noexcept { return file.connected; }

  UnitFile file;

 private:
  void setUp(int descriptor, int osError) noexcept;
  bool ownsDescriptor_ = true;
};

}  // namespace recordio
