// SPDX-License-Identifier: MIT
#include "support/diagnostics.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace testsupport {

// Builds the text a failed run is expected to leave on standard error and compares a child's real
// output with it. expectDiagnostic walks that output in order: the caller's lines, then
// tracebackHeader, while countDiagnostics checks that the whole text holds just one diagnostic.
// The header is compared as an exact string, so its padding counts, even the blanks after Source.
std::string tracebackHeader() {
  auto pad = [](std::string s, std::size_t w) { return s.append(w - s.size(), ' '); };
  return pad("Image", 19) + pad("PC", 18) + pad("Routine", 19) + pad("Line", 12) + pad("Source", 19);
}

int countDiagnostics(const std::string& err) {
  int n = 0;
  for (const std::string& line : splitLines(err))
    n += line.rfind("recio:", 0) == 0 && line.find("(") != std::string::npos;
  return n;
}

std::string errorLine(int number, int unit, const std::string& path) {
  const char* text = number == 24   ? "end-of-file during read"
                     : number == 64 ? "input conversion error"
                     : number == 38 ? "error during write"
                     : number == 39 ? "error during read"
                                    : "?";
  return "recio: severe (" + std::to_string(number) + "): " + text + ", unit " + std::to_string(unit) + ", file " +
         path;
}

void expectDiagnostic(const ChildResult& r, int status, const std::vector<std::string>& lines) {
  EXPECT_EQ(r.termSignal, 0) << r.err;
  EXPECT_EQ(r.exitStatus, status) << r.err;
  EXPECT_EQ(r.out, "");
  const std::vector<std::string> err = splitLines(r.err);
  // The header is looked up at err[lines.size()], so one line more than expected must exist; the
  // ASSERT returns here before that index could run past the end.
  ASSERT_GT(err.size(), lines.size()) << r.err;
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(err[i], lines[i]) << "line " << i + 1;
  EXPECT_EQ(err[lines.size()], tracebackHeader());
  EXPECT_EQ(countDiagnostics(r.err), 1) << r.err;
}

std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace testsupport
