// SPDX-License-Identifier: MIT
// The one way out of the record I/O layer. raiseRunError is also entered
// from the signal handlers, so its whole path is async-signal-safe: the text
// is laid out by hand (no printf, no stdio), standard error is written with
// write(2) directly, and inside a handler the block comes from a static
// reserve instead of the heap, because the signal may have interrupted
// malloc. Outside a handler the block is taken through osCalls.realloc, so
// that running out of memory for it can be provoked.
//
// Standard error is written, and FORT0 opened, with the system calls
// themselves rather than through osCalls: a test that makes the layer's
// writes or opens fail must still see the diagnostic that failure produces.
//
// The process ends with _exit: units are closed by the closer the unit
// table registered, nothing else is owed to the files, and no atexit
// handler or static destructor gets a chance to write after the diagnostic.
#include "recordio/run/run_error.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "recordio/os_calls.h"
#include "recordio/run/run_error_messages.h"
#include "recordio/run/signals.h"
#include "recordio/run/traceback.h"

namespace recordio {
namespace {

constexpr std::size_t BLOCK_BYTES = 16384;
constexpr std::string_view UNKNOWN_FILE = "\"Unknown\"";

alignas(64) char signalReserve[BLOCK_BYTES];
volatile std::sig_atomic_t reserveInUse = 0;
volatile std::sig_atomic_t standardErrorSettled = 0;
volatile std::sig_atomic_t handling = 0;

// Read by a signal handler too, so it must be atomic without a lock.
constinit std::atomic<UnitCloser> unitCloser{nullptr};
static_assert(std::atomic<UnitCloser>::is_always_lock_free);

// Appends to a fixed buffer and silently stops at its end.
struct Sink {
  char* data;
  std::size_t capacity;
  std::size_t used = 0;

  void put(char c) noexcept {
    if (used < capacity) data[used++] = c;
  }
  void put(std::string_view s) noexcept {
    for (char c : s) put(c);
  }
  void putDecimal(long long value) noexcept {
    char digits[24];
    int n = 0;
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) put('-');
    while (n > 0) put(digits[--n]);
  }
  void putHex8(std::uint32_t value) noexcept {
    for (int shift = 28; shift >= 0; shift -= 4) put("0123456789ABCDEF"[(value >> shift) & 0xF]);
  }
};

// Fills a message template: %i the error number, %d the unit, %s the file
// name ("Unknown" in double quotes when there is none), %x the number in
// eight hexadecimal digits, %% a percent sign. Anything else is copied.
void fillTemplate(Sink& sink, const char* text, const RunError& error) noexcept {
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '%' || p[1] == '\0') {
      sink.put(*p);
      continue;
    }
    switch (*++p) {
      case 'i':
        sink.putDecimal(errorNumberValue(error.number));
        break;
      case 'd':
        sink.putDecimal(error.unit);
        break;
      case 's':
        sink.put(error.fileName.empty() ? UNKNOWN_FILE : error.fileName);
        break;
      case 'x':
        sink.putHex8(errorNumberValue(error.number));
        break;
      case '%':
        sink.put('%');
        break;
      default:
        sink.put('%');
        sink.put(*p);
    }
  }
}

// One write of standard error with the signals sent to stop the run held
// back: the count of what it wrote is then known before a signal's report
// can look at it, and a report never repeats bytes already written or
// drops the rest. The fault signals are never held: one raised while
// blocked would end the process without its report.
ssize_t writeHeld(const char* data, std::size_t length) noexcept {
  const HeldSignals held(stoppingSignals());
  return retryInterrupted([&] { return ::write(STDERR_FILENO, data, length); });
}

void writeAll(const char* data, std::size_t length) noexcept {
  while (length > 0) {
    const ssize_t n = writeHeld(data, length);
    if (n <= 0) return;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

void writeOsErrorLine(int osError) noexcept {
  char text[512];
  Sink line{text, sizeof text};
  line.put("recio: ");
  line.put(std::strerror(osError));
  line.used = line.used < sizeof text ? line.used : sizeof text - 1;
  line.put('\n');
  writeAll(text, line.used);
}

// At the first diagnostic only: FORT0 names the file that standard error is
// appended to from then on. A file that cannot be opened leaves standard
// error as it was.
void settleStandardError() noexcept {
  if (standardErrorSettled) return;
  standardErrorSettled = 1;
  const char* path = std::getenv("FORT0");
  if (path == nullptr) return;
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  if (fd != STDERR_FILENO) {
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
}

// Every way out (a severe error, the normal end, the end after a signal's
// report) closes the units here.
void closeUnitsAtTheEnd() noexcept {
  if (const UnitCloser closer = unitCloser.load()) closer();
}

struct Block {
  char* data = nullptr;
  bool fromReserve = false;
};

// The block of the diagnostic under way outside a handler, while it is
// composed and written. A signal's report that interrupts it writes the
// composed part not yet written ahead of its own, so that a slow traceback
// cannot cost the diagnostic it follows. The count of what was written
// cannot change with the write itself, so each write holds the reported
// signals back until the count is up to date; the composing holds nothing,
// so that a signal during a slow traceback is reported at once.
struct UnderWay {
  char* volatile data;
  volatile std::size_t composed;
  volatile std::size_t written;
};
UnderWay underWay{nullptr, 0, 0};

void writeUnderWay() noexcept {
  char* const data = underWay.data;
  if (data == nullptr) return;
  while (underWay.written < underWay.composed) {
    const std::size_t from = underWay.written;
    const HeldSignals held(stoppingSignals());
    const ssize_t n = retryInterrupted([&] { return ::write(STDERR_FILENO, data + from, underWay.composed - from); });
    if (n <= 0) break;
    underWay.written = from + static_cast<std::size_t>(n);
  }
  underWay.data = nullptr;
}

Block obtainBlock(bool inHandler) noexcept {
  if (inHandler) {
    if (reserveInUse) return {};
    reserveInUse = 1;
    return {signalReserve, true};
  }
  return {static_cast<char*>(osCalls.realloc(nullptr, BLOCK_BYTES)), false};
}

void releaseBlock(const Block& block) noexcept {
  if (block.fromReserve) {
    reserveInUse = 0;
  } else if (block.data != nullptr) {
    osCalls.free(block.data);
  }
}

}  // namespace

void registerUnitCloser(UnitCloser closer) noexcept { unitCloser.store(closer); }

bool handlingSignal() noexcept { return handling != 0; }

bool startHandlingSignal() noexcept {
  if (handling) return false;
  handling = 1;
  return true;
}

// Never inlined: it heads every traceback as the frame that reports.
[[gnu::noinline]] void raiseRunError(const RunError& error) {
  const RunErrorMessage* row = findRunErrorMessage(error.number);
  const RunErrorSeverity severity = row ? row->severity : RunErrorSeverity::Severe;
  const auto prefixIndex = static_cast<std::size_t>(severity);
  const char* prefix = prefixIndex < SEVERITY_PREFIXES.size() ? SEVERITY_PREFIXES[prefixIndex] : "";

  const bool inHandler = handlingSignal();
  Block block;
  std::size_t used = 0;
  {
    // From the reason line until the block is under way a signal's report
    // waits, and then writes the composed line ahead of its own: however
    // early it comes, no line of this diagnostic is lost.
    const HeldSignals held(stoppingSignals());
    // A close failure is reported without the OS-error line, whatever it holds.
    if (error.osError != 0 && error.number != RunErrorNumber::CloseError) writeOsErrorLine(error.osError);
    block = obtainBlock(inHandler);
    if (block.data != nullptr) {
      // One byte is kept back so that the line feed always fits.
      Sink sink{block.data, BLOCK_BYTES - 1};
      fillTemplate(sink, prefix, error);
      fillTemplate(sink, row ? row->text : "", error);
      sink.capacity = BLOCK_BYTES;
      sink.put('\n');
      used = sink.used;
      if (!inHandler) underWay = {block.data, used, 0};
    }
  }
  if (block.data != nullptr && (severity == RunErrorSeverity::Error || severity == RunErrorSeverity::Severe)) {
    used = appendTraceback(block.data, used, BLOCK_BYTES, inHandler ? nullptr : &underWay.composed);
  }

  settleStandardError();
  if (inHandler) writeUnderWay();
  if (block.data != nullptr && !inHandler) {
    underWay.composed = used;
    writeUnderWay();
  } else if (block.data != nullptr) {
    writeAll(block.data, used);
  } else {
    char text[128];
    Sink fallback{text, sizeof text - 1};
    fillTemplate(fallback, MESSAGE_FALLBACK, error);
    fallback.capacity = sizeof text;
    fallback.put('\n');
    writeAll(text, fallback.used);
  }
  releaseBlock(block);

  if (severity != RunErrorSeverity::Severe) return;
  closeUnitsAtTheEnd();
  ::_exit(errorNumberValue(error.number));
}

void raiseSevereRunError(const RunError& error) {
  raiseRunError(error);
  // Only a number of a lower severity comes back here, which is a bug.
  std::abort();
}

void endRun(std::int32_t status) {
  closeUnitsAtTheEnd();
  ::_exit(status);
}

void endRunByAbortSignal() noexcept {
  closeUnitsAtTheEnd();
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(SIGABRT, &standard, nullptr);
  sigset_t abortOnly;
  sigemptyset(&abortOnly);
  sigaddset(&abortOnly, SIGABRT);
  sigprocmask(SIG_UNBLOCK, &abortOnly, nullptr);
  std::raise(SIGABRT);
  std::abort();
}

}  // namespace recordio
