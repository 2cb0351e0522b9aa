// SPDX-License-Identifier: MIT
// The executable's own symbol table, read from its file for the traceback.
//
// The linker places __ehdr_start at the program's ELF header, so the header
// and the program headers are in memory wherever the program was loaded;
// they give the load bias and the executable segments. The section headers
// and the symbol table are not loaded, so they are read from the file,
// through /proc/self/exe (the very file mapped, even if it was renamed or
// replaced since). The full symbol table is used where the file has one; a
// stripped file still has the symbols it exports.
//
// Everything is plain open, pread, readlink and close into stack buffers,
// since the traceback may be built inside a signal handler. These calls
// bypass osCalls on purpose: a test that makes the record layer's calls fail
// must still get the traceback of that failure.
#include "recordio/run/image_symbols.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include "recordio/os_calls.h"

extern "C" {
// Defined by the linker at the ELF header of the program; weak, so that a
// link without it leaves the address null and the lookup simply finds nothing.
extern const ElfW(Ehdr) __ehdr_start __attribute__((weak, visibility("hidden")));
}

namespace recordio {
namespace {

constexpr const char* SELF = "/proc/self/exe";

const ElfW(Ehdr) * loadedHeader() noexcept {
  const ElfW(Ehdr)* header = &__ehdr_start;
  if (header == nullptr || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0) return nullptr;
  return header;
}

const ElfW(Phdr) * programHeaders(const ElfW(Ehdr) * header) noexcept {
  return reinterpret_cast<const ElfW(Phdr)*>(reinterpret_cast<const char*>(header) + header->e_phoff);
}

// Run-time address minus link-time address: the header sits at the start
// of the segment that maps file offset 0.
bool loadBias(std::uintptr_t& bias) noexcept {
  const ElfW(Ehdr)* header = loadedHeader();
  if (header == nullptr) return false;
  const ElfW(Phdr)* segments = programHeaders(header);
  for (int i = 0; i < header->e_phnum; ++i) {
    if (segments[i].p_type == PT_LOAD && segments[i].p_offset == 0) {
      bias = reinterpret_cast<std::uintptr_t>(header) - segments[i].p_vaddr;
      return true;
    }
  }
  return false;
}

bool readAt(int descriptor, void* buffer, std::size_t size, std::uint64_t offset) noexcept {
  auto* into = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t got = retryInterrupted([&] { return ::pread(descriptor, into, size, static_cast<off_t>(offset)); });
    if (got <= 0) return false;
    into += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
  return true;
}

bool isRoutine(const ElfW(Sym) & symbol) noexcept {
  const unsigned type = ELF64_ST_TYPE(symbol.st_info);
  return (type == STT_FUNC || type == STT_GNU_IFUNC) && symbol.st_shndx != SHN_UNDEF && symbol.st_size != 0;
}

}  // namespace

ImageSymbols::~ImageSymbols() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

bool ImageSymbols::holds(std::uintptr_t address) noexcept {
  std::uintptr_t bias = 0;
  if (!loadBias(bias)) return false;
  const ElfW(Ehdr)* header = loadedHeader();
  const ElfW(Phdr)* segments = programHeaders(header);
  const std::uintptr_t linked = address - bias;
  for (int i = 0; i < header->e_phnum; ++i) {
    const ElfW(Phdr)& segment = segments[i];
    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X) != 0 && linked >= segment.p_vaddr &&
        linked - segment.p_vaddr < segment.p_memsz) {
      return true;
    }
  }
  return false;
}

bool ImageSymbols::open() noexcept {
  state_ = State::Failed;
  descriptor_ = ::open(SELF, O_RDONLY | O_CLOEXEC);
  // Room for any path the system can name; only its base name is kept.
  char path[PATH_MAX];
  const ssize_t length = ::readlink(SELF, path, sizeof path);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof path) {
    const char* last = path + length;
    // The link names a removed file with this mark after its name; a file
    // without links is the sign that the mark is not part of the name.
    constexpr std::string_view REMOVED = " (deleted)";
    struct stat status {};
    if (std::string_view(path, static_cast<std::size_t>(length)).ends_with(REMOVED) && descriptor_ >= 0 &&
        ::fstat(descriptor_, &status) == 0 && status.st_nlink == 0) {
      last -= REMOVED.size();
    }
    const char* base = last;
    while (base > path && base[-1] != '/') --base;
    // A base name fits (NAME_MAX), but a removal mark left on it may not.
    moduleLength_ = std::min(static_cast<std::size_t>(last - base), sizeof module_);
    std::memcpy(module_, base, moduleLength_);
  }
  if (descriptor_ < 0) return false;
  ElfW(Ehdr) header;
  if (!readAt(descriptor_, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(ElfW(Shdr))) {
    return false;
  }

  // The full table where there is one, else the exported one.
  ElfW(Shdr) chosen{};
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    ElfW(Shdr) section;
    if (!readAt(descriptor_, &section, sizeof section, header.e_shoff + std::uint64_t{i} * sizeof section))
      return false;
    if (section.sh_type == SHT_SYMTAB || (section.sh_type == SHT_DYNSYM && chosen.sh_type != SHT_SYMTAB)) {
      chosen = section;
    }
  }
  if (chosen.sh_type == SHT_NULL || chosen.sh_entsize != sizeof(ElfW(Sym)) || chosen.sh_link >= header.e_shnum) {
    return false;
  }
  ElfW(Shdr) names;
  if (!readAt(descriptor_, &names, sizeof names, header.e_shoff + std::uint64_t{chosen.sh_link} * sizeof names)) {
    return false;
  }
  symbolsOffset_ = chosen.sh_offset;
  symbolsSize_ = chosen.sh_size;
  namesOffset_ = names.sh_offset;
  namesSize_ = names.sh_size;
  state_ = State::Open;
  return true;
}

std::string_view ImageSymbols::moduleName() noexcept {
  if (state_ == State::Unopened) open();
  return {module_, moduleLength_};
}

std::size_t ImageSymbols::routineAt(std::uintptr_t address, char* out, std::size_t capacity) noexcept {
  if (capacity == 0) return 0;
  std::uintptr_t bias = 0;
  if (!loadBias(bias)) return 0;
  if (state_ == State::Unopened) open();
  if (state_ != State::Open) return 0;

  const std::uintptr_t linked = address - bias;
  bool found = false;
  ElfW(Word) nameAt = 0;
  ElfW(Sym) chunk[128];
  for (std::uint64_t at = 0; at < symbolsSize_ && !found; at += sizeof chunk) {
    const std::size_t size = symbolsSize_ - at < sizeof chunk ? symbolsSize_ - at : sizeof chunk;
    if (!readAt(descriptor_, chunk, size, symbolsOffset_ + at)) return 0;
    for (std::size_t i = 0; i < size / sizeof chunk[0]; ++i) {
      const ElfW(Sym)& symbol = chunk[i];
      if (isRoutine(symbol) && linked >= symbol.st_value && linked - symbol.st_value < symbol.st_size) {
        found = true;
        nameAt = symbol.st_name;
        break;
      }
    }
  }
  if (!found || nameAt >= namesSize_) return 0;
  const std::size_t room = namesSize_ - nameAt < capacity ? namesSize_ - nameAt : capacity;
  if (!readAt(descriptor_, out, room, namesOffset_ + nameAt)) return 0;
  const void* end = std::memchr(out, '\0', room);
  return end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - out) : room;
}

}  // namespace recordio
