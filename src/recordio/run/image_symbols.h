// SPDX-License-Identifier: MIT
// Routine names from the program's own symbol table, for the traceback.
// The dynamic loader's address lookup names only what it has loaded; a
// program linked statically has nothing loaded, and even a dynamic one does
// not export its internal routines. So for code inside the executable the
// traceback asks the executable's file itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace recordio {

// One traceback's view of the executable's file: opened on the first
// question, closed when the object goes. Async-signal-safe (plain system
// calls into stack buffers, nothing allocated), like the traceback itself.
class ImageSymbols {
 public:
  ImageSymbols() noexcept = default;
  ~ImageSymbols();
  ImageSymbols(const ImageSymbols&) = delete;
  ImageSymbols& operator=(const ImageSymbols&) = delete;

  // True when address lies in an executable segment of the program itself.
  static bool holds(std::uintptr_t address) noexcept;

  // The base name of the executable's file; empty when it cannot be found.
  std::string_view moduleName() noexcept;

  // The symbol of the routine that holds address, cut to capacity bytes;
  // returns its length, 0 when the file names no routine there.
  std::size_t routineAt(std::uintptr_t address, char* out, std::size_t capacity) noexcept;

 private:
  bool open() noexcept;

  enum class State : std::uint8_t { Unopened, Open, Failed };
  State state_ = State::Unopened;
  int descriptor_ = -1;
  std::uint64_t symbolsOffset_ = 0;
  std::uint64_t symbolsSize_ = 0;
  std::uint64_t namesOffset_ = 0;
  std::uint64_t namesSize_ = 0;
  char module_[256] = {};
  std::size_t moduleLength_ = 0;
};

}  // namespace recordio
