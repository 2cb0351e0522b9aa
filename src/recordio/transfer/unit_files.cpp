// SPDX-License-Identifier: MIT
// The unit table and the life of a unit: created unconnected on first
// reference, connected by the first transfer, closed once at the end.
//
// The table is a sorted array of pointers to separately allocated records,
// so a UnitFile& handed to a transfer stays valid while later units are
// added, and closing walks it in ascending unit number. Both the array and
// the records come from osCalls.realloc: the table starts empty in static
// storage and does nothing before main or after exit.
//
// A connection that fails releases what it took (descriptor, path, buffer)
// and removes nothing: a file its open created stays, empty, because the
// name may have been a link, and removing by name could take the wrong
// object.
#include "recordio/transfer/unit_files.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "recordio/os_calls.h"
#include "recordio/run/run_error.h"
#include "recordio/run/run_error_messages.h"
#include "recordio/run/run_start.h"
#include "recordio/transfer/descriptor_name.h"

namespace recordio {
namespace {

struct UnitTable {
  UnitFile** entries = nullptr;  // ascending unit number
  std::size_t count = 0;
  std::size_t capacity = 0;
};

constinit UnitTable table;
// The unit of the last transfer: transfers come in runs on one unit, and
// this spares each of them the search. Cleared before the table goes.
constinit UnitFile* lastConnected = nullptr;
// Set by the first closeAllUnits; the report of a close failure, and a
// signal arriving while closing, call it again and must return at once.
constinit std::atomic<bool> closingStarted{false};

constexpr int CREATED_FILE_MODE = 0666;

std::size_t lowerBound(std::int32_t unit) noexcept {
  std::size_t low = 0;
  std::size_t high = table.count;
  while (low < high) {
    std::size_t middle = low + (high - low) / 2;
    if (table.entries[middle]->unit < unit) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// A larger array is filled before it replaces the old one, so that a signal
// handler walking the table never meets a freed array.
bool growTable() noexcept {
  std::size_t capacity = table.capacity == 0 ? 8 : table.capacity * 2;
  // The array holds pointers to the records, not the records.
  void* grown = osCalls.realloc(nullptr, capacity * sizeof *table.entries);  // NOLINT(bugprone-sizeof-expression)
  if (grown == nullptr) return false;
  auto** entries = static_cast<UnitFile**>(grown);
  if (table.count != 0) {
    std::memcpy(entries, table.entries, table.count * sizeof *table.entries);  // NOLINT(bugprone-sizeof-expression)
  }
  UnitFile** old = table.entries;
  table.entries = entries;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  table.capacity = capacity;
  osCalls.free(old);
  return true;
}

UnitFile* createUnit(std::int32_t unit) noexcept {
  // From the first unit on, every way out of the run closes the units.
  if (table.count == 0) registerUnitCloser(closeAllUnits);
  if (table.count == table.capacity && !growTable()) return nullptr;
  void* storage = osCalls.realloc(nullptr, sizeof(UnitFile));
  if (storage == nullptr) return nullptr;
  auto* file = new (storage) UnitFile{};
  file->unit = unit;
  std::size_t at = lowerBound(unit);
  for (std::size_t i = table.count; i > at; --i) table.entries[i] = table.entries[i - 1];
  table.entries[at] = file;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ++table.count;
  return file;
}

bool storeFileName(UnitFile& file, std::string_view path) noexcept {
  void* storage = osCalls.realloc(nullptr, path.size() + 1);
  if (storage == nullptr) return false;
  file.fileName = static_cast<char*>(storage);
  std::memcpy(file.fileName, path.data(), path.size());
  file.fileName[path.size()] = '\0';
  file.fileNameLength = path.size();
  return true;
}

void releaseFileName(UnitFile& file) noexcept {
  osCalls.free(file.fileName);
  file.fileName = nullptr;
  file.fileNameLength = 0;
}

// Appends to the path being formed; false when it would pass the limit.
bool append(ResolvedPath& path, std::string_view part) noexcept {
  if (part.empty()) return true;  // an empty view may have no data pointer at all
  if (part.size() > MAX_PATH_BYTES - path.length) return false;
  std::memcpy(path.text + path.length, part.data(), part.size());
  path.length += part.size();
  path.text[path.length] = '\0';
  return true;
}

// "PREFIX" followed by the unit number in decimal, NUL-terminated.
std::string_view numberedName(char (&buffer)[24], std::string_view prefix, std::int32_t unit) noexcept {
  std::memcpy(buffer, prefix.data(), prefix.size());
  auto end = std::to_chars(buffer + prefix.size(), buffer + sizeof buffer - 1, unit).ptr;
  *end = '\0';
  return {buffer, static_cast<std::size_t>(end - buffer)};
}

// Only blanks are trimmed: a tab is a legitimate character of a file name.
std::string_view trimSpaces(std::string_view text) noexcept {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

RunErrorNumber openErrorNumber(int osError) noexcept {
  switch (osError) {
    case ENOENT:
      return RunErrorNumber::FileNotFound;
    case EACCES:
    case EROFS:
      return RunErrorNumber::PermissionDenied;
    case ENXIO:
      return RunErrorNumber::NoSuchDevice;
    case ENOTDIR:
    case ENAMETOOLONG:
      return RunErrorNumber::FileNameSpecificationError;
    default:
      return RunErrorNumber::OpenFailure;
  }
}

// Undoes a partial connection, then reports. The name in the report is the
// caller's formed path, which outlives the release of the unit's copy.
[[noreturn]] void failConnection(UnitFile& file, int descriptor, std::string_view path, RunErrorNumber number,
                                 int osError) {
  if (descriptor >= 0) osCalls.close(descriptor);
  file.descriptor = -1;
  file.connected = false;
  file.osError = osError;
  releaseRecordBuffer(file.record);
  releaseFileName(file);
  raiseSevereRunError({number, file.unit, path, osError});
}

bool deniedWriting(int osError) noexcept { return osError == EACCES || osError == EROFS || osError == EPERM; }

// What opening a unit's file settled: the descriptor the unit keeps, whether
// it may only read, the file's status as that descriptor sees it, and the
// error that ends the connection, if any.
struct OpenOutcome {
  int descriptor = -1;
  bool readOnly = false;
  bool appending = false;  // a descriptor taken over, open for appending
  int takenFrom = -1;      // the process's own descriptor taken over, or -1
  bool statusKnown = false;
  struct stat status {};
  std::optional<RunErrorNumber> error;
  int osError = 0;
};

void noteOpenFailure(OpenOutcome& outcome) noexcept {
  if (outcome.descriptor >= 0) return;
  outcome.osError = errno;
  outcome.error = openErrorNumber(outcome.osError);
}

// All reading is over before the merged table's unit is connected. When
// that unit is a FIFO that an input unit still holds, the process would be
// a reader of its own output and its writes would never learn that the
// real reader left. The input has nothing left to read, so its descriptor
// goes first, as a reader that has taken what it needs closes its end.
void releaseReadersOf(const struct stat& fifo, const UnitFile& writer) noexcept {
  for (std::size_t i = 0; i < table.count; ++i) {
    UnitFile& other = *table.entries[i];
    if (&other == &writer || !other.connected || other.descriptor < 0) continue;
    if (other.device != fifo.st_dev || other.inode != fifo.st_ino) continue;
    osCalls.close(other.descriptor);
    other.descriptor = -1;
    other.atEndOfFile = true;
  }
}

// A name that reaches a descriptor the run opened for a unit names no file
// of the user's: it did not exist when the run began, and it is as absent
// as a descriptor that was never open. Opened, the name would reopen that
// unit's file, and the merged table would overwrite an input.
bool heldByAUnit(int descriptor) noexcept {
  for (std::size_t i = 0; i < table.count; ++i) {
    const UnitFile& other = *table.entries[i];
    if (other.connected && other.descriptor == descriptor) return true;
  }
  return false;
}

// Where an input unit took over descriptor 0 ("/dev/stdin") from the FIFO
// that the merged table now goes to (by name, or through another of the
// process's descriptors), releaseReadersOf closes the
// unit's copy, but descriptor 0 itself would still keep the process a
// reader of its own output. The input has taken what it needs from it, so
// 0 is pointed at /dev/null, as start-up does with a closed one; where
// that cannot be opened, 0 stays closed, and only the merged table's own
// open can take it.
void releaseStandardInputOf(const struct stat& fifo, const UnitFile& writer) noexcept {
  bool taken = false;
  for (std::size_t i = 0; i < table.count; ++i) {
    const UnitFile& other = *table.entries[i];
    if (&other != &writer && other.takenFrom == STDIN_FILENO) taken = true;
  }
  struct stat input {};
  if (!taken || osCalls.fstat(STDIN_FILENO, &input) != 0) return;
  if (input.st_dev != fifo.st_dev || input.st_ino != fifo.st_ino) return;
  osCalls.close(STDIN_FILENO);
  // The lowest free descriptor is 0 now, so the open lands there.
  openRobustly(NULL_DEVICE, O_RDWR);
}

// A name for one of the process's own descriptors means that descriptor,
// as shells treat it, wherever opening the name anew would act otherwise:
// on a FIFO, pipe or socket a new open waits for a partner that may have
// come and gone, and on a file open for writing it would write from offset
// 0 over what is there (">> log"). A regular file given for reading is
// opened anew, so that every unit reading it starts at its beginning. A
// descriptor that is not open is left to the open, which reports it.
bool copyOwnDescriptor(int number, const UnitFile& file, bool forWrite, OpenOutcome& outcome) noexcept {
  const int flags = osCalls.fcntl(number, F_GETFL, 0);
  struct stat status {};
  if (flags < 0 || osCalls.fstat(number, &status) != 0) return false;
  const bool stream = S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
  const bool writable = (flags & O_ACCMODE) != O_RDONLY;
  if (!stream && !(forWrite && writable)) return false;
  if (forWrite && S_ISFIFO(status.st_mode)) {
    releaseReadersOf(status, file);
    // Descriptor 0 is the merged table's own descriptor when it was named.
    if (number != STDIN_FILENO) releaseStandardInputOf(status, file);
  }
  outcome.descriptor = osCalls.fcntl(number, F_DUPFD_CLOEXEC, 0);
  noteOpenFailure(outcome);
  outcome.readOnly = forWrite && !writable;
  outcome.appending = (flags & O_APPEND) != 0;
  outcome.takenFrom = number;
  outcome.status = status;
  outcome.statusKnown = true;
  return true;
}

// A FIFO is opened in the unit's direction only, waiting, as any reader or
// writer opens one: the open waits for the partner or is released by one
// that waits, and from then on a read meets the end once the writers are
// gone and a write fails once the readers are. Opened for reading and
// writing, the unit would be the FIFO's partner itself. A writer that may
// only read the FIFO is connected read-only without becoming its reader
// (a path descriptor, which no partner sees), and its first write fails.
void openFifo(const char* path, bool forWrite, OpenOutcome& outcome) noexcept {
  outcome.descriptor = openUnitPath(path, forWrite ? O_WRONLY : O_RDONLY);
  noteOpenFailure(outcome);
  if (forWrite && deniedWriting(outcome.osError) && osCalls.access(path, R_OK) == 0) {
    outcome = OpenOutcome{};
    outcome.descriptor = openUnitPath(path, O_PATH);
    noteOpenFailure(outcome);
    outcome.readOnly = outcome.descriptor >= 0;
  }
}

// Read-write, creating a missing file for a write connection; where
// permission or a read-only file system forbids writing, read-only with the
// same creation rule. Never truncating, never exclusive.
void openOrdinary(const char* path, bool forWrite, OpenOutcome& outcome) noexcept {
  const int create = forWrite ? O_CREAT : 0;
  outcome.descriptor = openUnitPath(path, O_RDWR | create);
  noteOpenFailure(outcome);
  if (outcome.descriptor < 0 && deniedWriting(outcome.osError)) {
    outcome = OpenOutcome{};
    outcome.descriptor = openUnitPath(path, O_RDONLY | create);
    noteOpenFailure(outcome);
    outcome.readOnly = outcome.descriptor >= 0;
  }
}

// A file system that cannot report status is used as it is.
void readStatus(OpenOutcome& outcome) noexcept {
  if (osCalls.fstat(outcome.descriptor, &outcome.status) == 0) {
    outcome.statusKnown = true;
  } else if (errno != EOPNOTSUPP) {
    outcome.osError = errno;
    outcome.error = RunErrorNumber::CannotStatFile;
  }
}

// The name became a FIFO between the look and the read-write open, which
// made the unit the FIFO's partner. A descriptor in the unit's own
// direction opens at once beside it, and then the read-write one goes: the
// FIFO is held throughout, so nothing in it is lost.
void keepOwnDirection(const char* path, bool forWrite, OpenOutcome& outcome) noexcept {
  const int own = openUnitPath(path, forWrite ? O_WRONLY : O_RDONLY);
  const int osError = errno;
  osCalls.close(outcome.descriptor);
  outcome.descriptor = own;
  if (own < 0) {
    errno = osError;
    noteOpenFailure(outcome);
  }
}

// Whether the name is a FIFO is settled before any open, since every open
// of a FIFO acts on its partners.
OpenOutcome openUnitFile(const UnitFile& file, bool forWrite) noexcept {
  OpenOutcome outcome;
  const int own = ownDescriptorNamed(file.fileName);
  if (own >= 0 && heldByAUnit(own)) {
    outcome.osError = ENOENT;
    outcome.error = RunErrorNumber::FileNotFound;
    return outcome;
  }
  if (own >= 0 && copyOwnDescriptor(own, file, forWrite, outcome)) return outcome;
  struct stat named {};
  const bool fifo = osCalls.stat(file.fileName, &named) == 0 && S_ISFIFO(named.st_mode);
  if (fifo) {
    if (forWrite) {
      releaseReadersOf(named, file);
      releaseStandardInputOf(named, file);
    }
    openFifo(file.fileName, forWrite, outcome);
  } else {
    openOrdinary(file.fileName, forWrite, outcome);
  }
  if (outcome.error) return outcome;
  readStatus(outcome);
  if (!fifo && outcome.statusKnown && S_ISFIFO(outcome.status.st_mode) && !outcome.readOnly) {
    keepOwnDirection(file.fileName, forWrite, outcome);
  }
  return outcome;
}

// Only an ordinary file with a name is cut after the first record: a FIFO,
// a socket or a terminal carries a stream, and a file without a name is
// nobody's table. A file opened for appending ("2>> log") is never cut:
// whatever follows the first record there was written by someone else
// meanwhile. Where the status is unknown the cut is still made, so
// that an older, longer table does not keep its tail; on a file that cannot
// be cut it fails with EINVAL, which the cut ignores. A character device,
// a terminal or not, is never cut: none can be (EINVAL), and a write to one
// may wait, where the signals held across the first record's write and
// its cut would wait with it.
bool cutAtFirstWrite(const OpenOutcome& opened) noexcept {
  if (opened.appending) return false;
  if (!opened.statusKnown) return true;
  const mode_t mode = opened.status.st_mode;
  return opened.status.st_nlink > 0 && !S_ISFIFO(mode) && !S_ISSOCK(mode) && !S_ISCHR(mode);
}

}  // namespace

// Every open of a unit's file, whatever its kind: a flag that all of them
// should carry is added here once.
int openUnitPath(const char* path, int flags) noexcept { return openRobustly(path, flags, CREATED_FILE_MODE); }

UnitFile* findUnit(std::int32_t unit) noexcept {
  std::size_t at = lowerBound(unit);
  return at < table.count && table.entries[at]->unit == unit ? table.entries[at] : nullptr;
}

ResolvedPath resolveUnitPath(std::int32_t unit) {
  ResolvedPath result;
  char variable[24];
  char fallback[24];
  std::string_view name;
  if (const char* value = std::getenv(numberedName(variable, "FORT", unit).data())) {
    name = trimSpaces(value);
    if (name.empty()) {
      result.error = RunErrorNumber::FileNameSpecificationError;
      return result;
    }
  } else {
    name = numberedName(fallback, "fort.", unit);
  }

  // "~/x" becomes HOME followed by "/x"; without HOME just "/x".
  std::string_view head;
  if (name.size() >= 2 && name[0] == '~' && name[1] == '/') {
    const char* home = std::getenv("HOME");
    head = home != nullptr ? home : "";
    name.remove_prefix(1);
  }

  const char first = head.empty() ? name.front() : head.front();
  if (first != '/') {
    if (osCalls.getcwd(result.text, MAX_PATH_BYTES) == nullptr) {
      result = ResolvedPath{};
      result.error = RunErrorNumber::CannotAccessWorkingDirectory;
      return result;
    }
    result.length = std::strlen(result.text);
    if (result.length == 0 || result.text[result.length - 1] != '/') append(result, "/");
  }
  if (!append(result, head) || !append(result, name)) {
    result = ResolvedPath{};
    result.error = RunErrorNumber::FileNameSpecificationError;
  }
  return result;
}

namespace {

UnitFile& referencedUnit(std::int32_t unit) {
  UnitFile* file = findUnit(unit);
  if (file == nullptr) file = createUnit(unit);
  if (file == nullptr) raiseSevereRunError({RunErrorNumber::InsufficientVirtualMemory, unit, {}, 0});
  return *file;
}

// The modes every implicitly connected unit gets.
void resetModes(UnitFile& file) noexcept {
  file.readOnly = false;
  file.blanksAsZero = false;
  file.padShortRecords = true;
  file.atEndOfFile = false;
  file.endedByMark = false;
  file.lastLineUnended = false;
  file.osError = 0;
}

// Everything but the repeated transfer on the unit connected last, which
// connectUnit answers at once.
[[gnu::noinline]] UnitFile& connectUnitFile(std::int32_t unit, bool forWrite) {
  UnitFile& file = referencedUnit(unit);
  if (file.connected) {
    lastConnected = &file;
    return file;
  }

  const ResolvedPath resolved = resolveUnitPath(unit);
  if (resolved.error) raiseSevereRunError({*resolved.error, unit, {}, 0});
  const std::string_view path = resolved.path();
  if (!storeFileName(file, path)) raiseSevereRunError({RunErrorNumber::InsufficientVirtualMemory, unit, {}, 0});
  resetModes(file);

  const OpenOutcome opened = openUnitFile(file, forWrite);
  if (opened.error) failConnection(file, opened.descriptor, path, *opened.error, opened.osError);
  file.descriptor = opened.descriptor;
  file.readOnly = opened.readOnly;
  file.takenFrom = opened.takenFrom;
  file.device = opened.status.st_dev;
  file.inode = opened.status.st_ino;
  file.truncateAtFirstWrite = cutAtFirstWrite(opened);

  if (!reserveRecordBuffer(file.record, initialRecordBufferSize())) {
    failConnection(file, file.descriptor, path, RunErrorNumber::InsufficientVirtualMemory, 0);
  }
  file.connected = true;
  lastConnected = &file;
  return file;
}

}  // namespace

UnitFile& connectUnit(std::int32_t unit, bool forWrite) {
  if (lastConnected != nullptr && lastConnected->unit == unit && lastConnected->connected) return *lastConnected;
  return connectUnitFile(unit, forWrite);
}

std::optional<RunErrorNumber> closeUnit(UnitFile& file) noexcept {
  std::optional<RunErrorNumber> result;
  if (file.descriptor >= 0) {
    if (osCalls.close(file.descriptor) != 0) {
      file.osError = errno;
      result = RunErrorNumber::CloseError;
    }
    // Linux releases the descriptor even when close reports an error, so it
    // is never closed a second time.
    file.descriptor = -1;
  }
  file.connected = false;
  // Inside a signal handler nothing is freed: the allocator may be the
  // very thing the signal interrupted.
  if (!handlingSignal()) {
    releaseRecordBuffer(file.record);
    // The report of a failed close still names the file.
    if (!result) releaseFileName(file);
  }
  return result;
}

void closeAllUnits() noexcept {
  if (closingStarted.exchange(true)) return;
  for (std::size_t i = 0; i < table.count; ++i) {
    UnitFile& file = *table.entries[i];
    if (!file.connected) continue;
    // The close error is reported without the OS-error line; the process
    // ends there and later units are left to the system's cleanup at exit.
    if (closeUnit(file)) raiseSevereRunError({RunErrorNumber::CloseError, file.unit, file.name(), 0});
  }
  if (handlingSignal()) return;
  lastConnected = nullptr;
  for (std::size_t i = 0; i < table.count; ++i) {
    releaseRecordBuffer(table.entries[i]->record);
    releaseFileName(*table.entries[i]);
    osCalls.free(table.entries[i]);
  }
  osCalls.free(table.entries);
  table = UnitTable{};
}

}  // namespace recordio
