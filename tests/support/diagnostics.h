// SPDX-License-Identifier: MIT
// Test support: what the built program says on standard error when a run
// ends in a run-time error: the error's line, the traceback header after
// it, and nothing after a first diagnostic but its traceback.
#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"

namespace testsupport {

// The header line of every traceback.
std::string tracebackHeader();

// The diagnostic lines ("recio: ...(number)...") in a standard error.
int countDiagnostics(const std::string& err);

// The severe line of error 24, 38, 39 or 64 for a unit and its file.
std::string errorLine(int number, int unit, const std::string& path);

// A run that ended with status, nothing on standard output, and on
// standard error the lines given, then the traceback header, and no second
// diagnostic.
void expectDiagnostic(const ChildResult& r, int status, const std::vector<std::string>& lines);

// The full path of a file with every symbolic link resolved, as the program
// names a file found through its working directory; the path itself when it
// does not exist.
std::string realPath(const std::string& path);

}  // namespace testsupport
