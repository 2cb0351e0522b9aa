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
#include <poll.h>
#include <sys/stat.h>

#include "recordio/os_calls.h"
#include "recordio/run/run_error.h"
#include "recordio/run/run_error_messages.h"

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
  std::free(old);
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
  std::free(file.fileName);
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

struct OpenOutcome {
  int descriptor = -1;
  int osError = 0;
  bool readOnly = false;
};

// Read-write, creating a missing file for a write connection; where
// permission or a read-only file system forbids writing, read-only with the
// same creation rule. Never truncating, never exclusive.
OpenOutcome openUnitFile(const char* path, bool forWrite) noexcept {
  const int create = forWrite ? O_CREAT : 0;
  OpenOutcome outcome;
  outcome.descriptor = osCalls.open(path, O_RDWR | O_CLOEXEC | create, CREATED_FILE_MODE);
  outcome.osError = outcome.descriptor < 0 ? errno : 0;
  if (outcome.descriptor < 0 && (outcome.osError == EACCES || outcome.osError == EROFS || outcome.osError == EPERM)) {
    outcome.descriptor = osCalls.open(path, O_RDONLY | O_CLOEXEC | create, CREATED_FILE_MODE);
    outcome.osError = outcome.descriptor < 0 ? errno : 0;
    outcome.readOnly = outcome.descriptor >= 0;
  }
  return outcome;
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

bool makeBlocking(int descriptor) noexcept {
  const int flags = osCalls.fcntl(descriptor, F_GETFL, 0);
  return flags >= 0 && osCalls.fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int openWithRetry(const char* path, int flags) noexcept {
  return retryInterrupted([&] { return osCalls.open(path, flags | O_CLOEXEC, 0); });
}

// Closes descriptor, keeping errno as it was; returns -1 for the caller.
int closeKeepingErrno(int descriptor) noexcept {
  const int osError = errno;
  osCalls.close(descriptor);
  errno = osError;
  return -1;
}

// Waits in a second open, as any program's open of a FIFO does, until the
// other side is there. A writer's blocking open waits for a reader. A
// reader's blocking open would return at once while the unit's bridge (a
// reader) stands, so the reader opens without waiting and polls: opened
// while no writer holds the FIFO, the descriptor reports nothing until a
// writer has come, then its data, or the hang-up when it has left again.
// Returns the new descriptor, in blocking mode, or -1 with errno.
int awaitPartner(const char* path, bool forWrite) noexcept {
  if (forWrite) return openWithRetry(path, O_WRONLY);
  const int watch = openWithRetry(path, O_RDONLY | O_NONBLOCK);
  if (watch < 0) return -1;
  pollfd wanted{watch, POLLIN, 0};
  const int ready = retryInterrupted([&] { return osCalls.poll(&wanted, 1, -1); });
  if (ready < 0 || !makeBlocking(watch)) return closeKeepingErrno(watch);
  return watch;
}

// A FIFO open for reading and writing is its own partner: a reader would
// never see the end of the data, a writer never learn that its reader left.
// The unit keeps a descriptor in its own direction only. That one is opened
// first, without waiting (the read-write descriptor stands in for the
// other side), and only then is the read-write one closed: a FIFO that no
// descriptor holds drops its unread bytes, and a partner that the
// read-write open released would meet the end at once. The unit then waits
// for its partner with a second descriptor before the first one goes. A
// pipe without a name can gain no partner, so nothing waits for one there.
// Returns the descriptor the unit keeps, or -1 with errno.
int keepOwnDirection(const char* path, int readWrite, bool forWrite, bool named) noexcept {
  const int bridge = openWithRetry(path, (forWrite ? O_WRONLY : O_RDONLY) | O_NONBLOCK);
  if (bridge < 0) return closeKeepingErrno(readWrite);
  osCalls.close(readWrite);
  if (!named) return makeBlocking(bridge) ? bridge : closeKeepingErrno(bridge);
  const int settled = awaitPartner(path, forWrite);
  closeKeepingErrno(bridge);
  return settled;
}

}  // namespace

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

// Everything but the repeated transfer on the unit connected last, which
// connectUnit answers at once.
[[gnu::noinline]] UnitFile& connectUnitFile(std::int32_t unit, bool forWrite) {
  UnitFile* file = findUnit(unit);
  if (file != nullptr && file->connected) {
    lastConnected = file;
    return *file;
  }
  if (file == nullptr) {
    file = createUnit(unit);
    if (file == nullptr) raiseSevereRunError({RunErrorNumber::InsufficientVirtualMemory, unit, {}, 0});
  }

  const ResolvedPath resolved = resolveUnitPath(unit);
  if (resolved.error) raiseSevereRunError({*resolved.error, unit, {}, 0});
  const std::string_view path = resolved.path();
  if (!storeFileName(*file, path)) raiseSevereRunError({RunErrorNumber::InsufficientVirtualMemory, unit, {}, 0});

  file->readOnly = false;
  file->blanksAsZero = false;
  file->padShortRecords = true;
  file->atEndOfFile = false;
  file->osError = 0;

  const OpenOutcome opened = openUnitFile(file->fileName, forWrite);
  if (opened.descriptor < 0) {
    failConnection(*file, -1, path, openErrorNumber(opened.osError), opened.osError);
  }
  file->descriptor = opened.descriptor;
  file->readOnly = opened.readOnly;

  // A file system that cannot report status is used as it is. The cut at
  // the first write is still made, so that an older, longer file does not
  // keep its tail; on a file that cannot be cut it fails with EINVAL, which
  // the cut ignores. Only a character device can be a terminal, so only one
  // is asked.
  struct stat status {};
  bool statusKnown = true;
  if (osCalls.fstat(file->descriptor, &status) != 0) {
    const int osError = errno;
    if (osError != EOPNOTSUPP) failConnection(*file, file->descriptor, path, RunErrorNumber::CannotStatFile, osError);
    statusKnown = false;
  }
  const bool fifo = statusKnown && S_ISFIFO(status.st_mode);
  const bool named = status.st_nlink > 0;
  if (fifo && !opened.readOnly) {
    file->descriptor = keepOwnDirection(file->fileName, file->descriptor, forWrite, named);
    if (file->descriptor < 0) {
      const int osError = errno;
      failConnection(*file, -1, path, openErrorNumber(osError), osError);
    }
  }
  file->truncateAtFirstWrite = !statusKnown || (named && !fifo && !S_ISSOCK(status.st_mode) &&
                                                (!S_ISCHR(status.st_mode) || osCalls.isatty(file->descriptor) == 0));

  if (!reserveRecordBuffer(file->record, initialRecordBufferSize())) {
    failConnection(*file, file->descriptor, path, RunErrorNumber::InsufficientVirtualMemory, 0);
  }
  file->connected = true;
  lastConnected = file;
  return *file;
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
    std::free(table.entries[i]);
  }
  std::free(table.entries);
  table = UnitTable{};
}

}  // namespace recordio
