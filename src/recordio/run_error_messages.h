// The built-in diagnostic texts: the error numbers this program can meet, the
// severity of each, its printf-style message template (%d takes the unit,
// %s the file name, in that order) and the prefix of each severity. These
// tables are the only place a message text lives.
#pragma once

#include <array>
#include <cstdint>

namespace recordio {

enum class RunErrorSeverity : std::int32_t { Plain = 0, Info = 1, Warning = 2, Error = 3, Severe = 4 };

// Error numbers by name, for the code that raises them.
enum RunErrorNumber : std::uint16_t {
  PermissionDenied = 9,
  EndOfFileDuringRead = 24,
  CloseError = 28,
  FileNotFound = 29,
  OpenFailure = 30,
  ErrorDuringWrite = 38,
  ErrorDuringRead = 39,
  InsufficientVirtualMemory = 41,
  NoSuchDevice = 42,
  FileNameSpecificationError = 43,
  WriteToReadOnlyFile = 47,
  InputConversionError = 64,
  ProcessInterrupted = 69,
  ProcessAborted = 76,
  ProcessKilled = 78,
  ProcessQuit = 79,
  FileBufferOutOfMemory = 98,
  NoDataEditForItem = 105,
  CannotStatFile = 108,
  CannotAccessWorkingDirectory = 121,
  SegmentationFault = 174,
  FloatingPointException = 175,
  IllegalInstruction = 176,
};

struct RunErrorMessage {
  std::int32_t number;
  std::int32_t severity;  // a RunErrorSeverity value
  const char* text;
};

// Indexed by severity; %i stands for the error number.
inline constexpr std::array<const char*, 5> SEVERITY_PREFIXES{
    "recio: ",
    "recio: info (%i): ",
    "recio: warning (%i): ",
    "recio: error (%i): ",
    "recio: severe (%i): ",
};

inline constexpr RunErrorMessage RUN_ERROR_MESSAGES[] = {
    {9, 4, "permission to access file denied, unit %d, file %s"},
    {24, 4, "end-of-file during read, unit %d, file %s"},
    {28, 4, "CLOSE error, unit %d, file %s"},
    {29, 4, "file not found, unit %d, file %s"},
    {30, 4, "open failure, unit %d, file %s"},
    {38, 4, "error during write, unit %d, file %s"},
    {39, 4, "error during read, unit %d, file %s"},
    {41, 4, "insufficient virtual memory"},
    {42, 4, "no such device, unit %d, file %s"},
    {43, 4, "file name specification error, unit %d, file %s"},
    {47, 4, "write to READONLY file, unit %d, file %s"},
    {64, 4, "input conversion error, unit %d, file %s"},
    {69, 3, "process interrupted (SIGINT)"},
    {78, 3, "process killed (SIGTERM)"},
    {76, 3, "process aborted (SIGABRT)"},
    {79, 3, "process quit (SIGQUIT)"},
    {98, 4, "cannot allocate memory for the file buffer - out of memory, unit %d, file %s"},
    {105, 4, "there is no data-edit-descriptor to match a data-item in the I/O list, unit %d, file %s"},
    {108, 4, "cannot stat file, unit %d, file %s"},
    {121, 4, "Cannot access current working directory for unit %d, file %s"},
    {174, 4, "SIGSEGV, %s"},
    {175, 4, "SIGFPE, %s"},
    {176, 4, "SIGILL, %s"},
};

// What the fault-signal reports put in place of the file name.
inline constexpr const char* SEGMENTATION_FAULT_DETAIL = "segmentation fault occurred";
inline constexpr const char* FLOATING_POINT_DETAIL = "floating-point exception occurred";
inline constexpr const char* ILLEGAL_INSTRUCTION_DETAIL = "illegal instruction occurred";

// Written in place of the diagnostic block when no buffer could be had for
// it: %i takes the error number in decimal, %x the same number as eight
// upper-case hexadecimal digits.
inline constexpr const char* MESSAGE_FALLBACK = "recio: no memory left for the message of error %i (hex %x)";

// The row for number, searched from the start; nullptr when there is none.
const RunErrorMessage* findRunErrorMessage(std::uint16_t number) noexcept;

}  // namespace recordio
