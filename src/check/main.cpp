// SPDX-License-Identifier: MIT
// opacity_check: reads input tables as opacity_merge reads them and says
// where one is wrong, or which ones look given in the wrong order. It opens
// every file read-only, changes nothing and writes no merged table; it
// installs none of the merge's signal handlers and ends with its own
// statuses: 0 nothing found, 1 warnings only, 2 an error or a file that
// could not be read.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check/findings.h"
#include "check/table_check.h"
#include "check/table_order.h"
#include "merge/grid.h"
#include "merge/input_table.h"
#include "recordio/transfer/unit_files.h"

#ifndef OPACITY_VERSION
#error "OPACITY_VERSION is set by the build"
#endif

namespace {

constexpr int NOTHING_FOUND = 0;
constexpr int WARNINGS_ONLY = 1;
constexpr int ERRORS_FOUND = 2;

// The units and velocities come from the merge's own tables.
std::string usage() {
  std::string kms;
  for (int v = 0; v < merge::NV; ++v) kms += (v == 0 ? "" : ", ") + std::to_string(merge::VELOCITIES_KMS[v]);
  const std::string first = std::to_string(merge::inputUnit(1));
  const std::string last = std::to_string(merge::inputUnit(merge::NV));
  return "Usage: opacity_check [FILE...]\n"
         "Checks opacity tables as opacity_merge reads them and reports, one per line\n"
         "as FILE:LINE:COLUMN: message, every field that is not a number, a table that\n"
         "ends early, and (as warnings) fields the merge reads but seldom means.\n"
         "Given five tables, or none, they are also checked against each other in unit\n"
         "order (" +
         kms + " km/s). With no FILE it checks the merge's five input\nfiles: FORT" + first + " .. FORT" + last +
         ", else fort." + first + " .. fort." + last +
         " in the working directory.\n"
         "\n"
         "  --help     print this help and exit\n"
         "  --version  print the version and exit\n"
         "\n"
         "Exit status: 0 nothing found, 1 warnings only, 2 an error or a file that\n"
         "could not be read.\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && argument == "--help") {
      std::fputs(usage().c_str(), stdout);
      return std::fflush(stdout) == 0 ? NOTHING_FOUND : ERRORS_FOUND;
    } else if (options && argument == "--version") {
      std::puts("opacity_check " OPACITY_VERSION);
      return std::fflush(stdout) == 0 ? NOTHING_FOUND : ERRORS_FOUND;
    } else if (options && argument.size() > 1 && argument[0] == '-') {
      std::fprintf(stderr, "opacity_check: unknown option %s\n%s", argv[i], usage().c_str());
      return ERRORS_FOUND;
    } else {
      paths.emplace_back(argument);
    }
  }

  int status = NOTHING_FOUND;
  const bool units = paths.empty();
  if (units) {
    for (int v = 0; v < merge::NV; ++v) {
      const int unit = merge::inputUnit(v + 1);
      const recordio::ResolvedPath resolved = recordio::resolveUnitPath(unit);
      if (resolved.error) {
        const std::string_view reason = check::mergeReason(*resolved.error);
        std::fprintf(stderr, "opacity_check: unit %d: %.*s\n", unit, static_cast<int>(reason.size()), reason.data());
        status = ERRORS_FOUND;
        paths.emplace_back();
      } else {
        paths.emplace_back(resolved.path());
      }
    }
  }

  std::vector<check::Findings> findings(paths.size());
  const auto readings = std::make_unique<check::TableReading[]>(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    findings[i].file = paths[i];
    if (!paths[i].empty()) check::checkTable(paths[i].c_str(), findings[i], readings[i]);
    if (!readings[i].readable) status = ERRORS_FOUND;
  }
  if (paths.size() == merge::NV) {
    check::CheckedTable tables[merge::NV]{};
    for (std::size_t v = 0; v < std::size(tables); ++v) tables[v] = {&findings[v], &readings[v]};
    check::checkTableOrder(tables);
  }
  for (const check::Findings& file : findings) {
    if (file.errors != 0) {
      status = ERRORS_FOUND;
    } else if (file.warnings != 0 && status == NOTHING_FOUND) {
      status = WARNINGS_ONLY;
    }
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "opacity_check: standard output: %s\n", std::strerror(errno));
    return ERRORS_FOUND;
  }
  return status;
}
