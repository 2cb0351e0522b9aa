// SPDX-License-Identifier: MIT
// The built-in diagnostic texts: the error numbers this program can meet, the
// severity of each, its printf-style message template (%d takes the unit,
// %s the file name, in that order) and the prefix of each severity. These
// tables are the only place a message text lives, and RunErrorNumber the
// only place a number does: everything else names it. That every number
// has exactly one row is checked when the program is built.
#pragma once

#include <array>
#include <cstdint>

namespace recordio {

enum class RunErrorSeverity : std::int32_t { Plain = 0, Info = 1, Warning = 2, Error = 3, Severe = 4 };

// Error numbers by name, for the code that raises them. A new one needs its
// row in RUN_ERROR_MESSAGES and its case in run_error_messages.cpp, and the
// build fails until both are there; error_list_test then asks for its entry
// in the lists of README.md and the man page.
enum class RunErrorNumber : std::uint16_t {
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

// The number as the diagnostic prints it and as the exit status.
constexpr std::uint16_t errorNumberValue(RunErrorNumber number) noexcept { return static_cast<std::uint16_t>(number); }

struct RunErrorMessage {
  RunErrorNumber number;
  RunErrorSeverity severity;
  const char* text;
};

// Indexed by severity; %i stands for the error number.
inline constexpr std::array<const char*, 5> SEVERITY_PREFIXES{
    "recio: ", "recio: info (%i): ", "recio: warning (%i): ", "recio: error (%i): ", "recio: severe (%i): ",
};

inline constexpr RunErrorMessage RUN_ERROR_MESSAGES[] = {
    {RunErrorNumber::PermissionDenied, RunErrorSeverity::Severe, "permission to access file denied, unit %d, file %s"},
    {RunErrorNumber::EndOfFileDuringRead, RunErrorSeverity::Severe, "end-of-file during read, unit %d, file %s"},
    {RunErrorNumber::CloseError, RunErrorSeverity::Severe, "CLOSE error, unit %d, file %s"},
    {RunErrorNumber::FileNotFound, RunErrorSeverity::Severe, "file not found, unit %d, file %s"},
    {RunErrorNumber::OpenFailure, RunErrorSeverity::Severe, "open failure, unit %d, file %s"},
    {RunErrorNumber::ErrorDuringWrite, RunErrorSeverity::Severe, "error during write, unit %d, file %s"},
    {RunErrorNumber::ErrorDuringRead, RunErrorSeverity::Severe, "error during read, unit %d, file %s"},
    {RunErrorNumber::InsufficientVirtualMemory, RunErrorSeverity::Severe, "insufficient virtual memory"},
    {RunErrorNumber::NoSuchDevice, RunErrorSeverity::Severe, "no such device, unit %d, file %s"},
    {RunErrorNumber::FileNameSpecificationError, RunErrorSeverity::Severe,
     "file name specification error, unit %d, file %s"},
    {RunErrorNumber::WriteToReadOnlyFile, RunErrorSeverity::Severe, "write to READONLY file, unit %d, file %s"},
    {RunErrorNumber::InputConversionError, RunErrorSeverity::Severe, "input conversion error, unit %d, file %s"},
    {RunErrorNumber::ProcessInterrupted, RunErrorSeverity::Error, "process interrupted (SIGINT)"},
    {RunErrorNumber::ProcessKilled, RunErrorSeverity::Error, "process killed (SIGTERM)"},
    {RunErrorNumber::ProcessAborted, RunErrorSeverity::Error, "process aborted (SIGABRT)"},
    {RunErrorNumber::ProcessQuit, RunErrorSeverity::Error, "process quit (SIGQUIT)"},
    {RunErrorNumber::FileBufferOutOfMemory, RunErrorSeverity::Severe,
     "cannot allocate memory for the file buffer - out of memory, unit %d, file %s"},
    {RunErrorNumber::NoDataEditForItem, RunErrorSeverity::Severe,
     "there is no data-edit-descriptor to match a data-item in the I/O list, unit %d, file %s"},
    {RunErrorNumber::CannotStatFile, RunErrorSeverity::Severe, "cannot stat file, unit %d, file %s"},
    {RunErrorNumber::CannotAccessWorkingDirectory, RunErrorSeverity::Severe,
     "Cannot access current working directory for unit %d, file %s"},
    {RunErrorNumber::SegmentationFault, RunErrorSeverity::Severe, "SIGSEGV, %s"},
    {RunErrorNumber::FloatingPointException, RunErrorSeverity::Severe, "SIGFPE, %s"},
    {RunErrorNumber::IllegalInstruction, RunErrorSeverity::Severe, "SIGILL, %s"},
};

// What the fault-signal reports put in place of the file name.
inline constexpr const char* SEGMENTATION_FAULT_DETAIL = "segmentation fault occurred";
inline constexpr const char* FLOATING_POINT_DETAIL = "floating-point exception occurred";
inline constexpr const char* ILLEGAL_INSTRUCTION_DETAIL = "illegal instruction occurred";

// Written in place of the diagnostic block when no buffer could be had for
// it: %i takes the error number in decimal, %x the same number as eight
// upper-case hexadecimal digits.
inline constexpr const char* MESSAGE_FALLBACK = "recio: no memory left for the message of error %i (hex %x)";

// The row for number, searched from the start; nullptr only for a value
// that names no RunErrorNumber.
const RunErrorMessage* findRunErrorMessage(RunErrorNumber number) noexcept;

}  // namespace recordio
