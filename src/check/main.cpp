// SPDX-License-Identifier: MIT
// opacity_check: reads input tables as opacity_merge reads them and says
// where one is wrong, or which ones look given in the wrong order. It opens
// every file read-only, changes nothing and writes no merged table; it
// installs none of the merge's signal handlers and ends with its own
// statuses: 0 nothing found, 1 warnings only, 2 an error or a file that
// could not be read.
#include <algorithm>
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
  return "Usage: opacity_check [OPTION] [--] [FILE...]\n"
         "Checks opacity tables as opacity_merge reads them and reports, one per line\n"
         "as FILE:LINE:COLUMN: severity: message (FILE: severity: message for a whole\n"
         "table), every field that is not a number and every table that ends early\n"
         "(errors), and what the merge reads but reads wrong (warnings).\n"
         "Given five tables, or none, they are also checked against each other in unit\n"
         "order (" +
         kms + " km/s). With no FILE it checks the merge's five input\nfiles: FORT" + first + " .. FORT" + last +
         ", else fort." + first + " .. fort." + last +
         " in the working directory.\n"
         "A FILE of - is standard input; name a file called - as ./-.\n"
         "\n"
         "  -h, --help  print this help and exit\n"
         "  --version   print the version and exit\n"
         "  --          take every later argument as a FILE\n"
         "\n"
         "Exit status: 0 nothing found, 1 warnings only, 2 an error or a file that\n"
         "could not be read.\n";
}

// A file to check: a path, standard input, or a unit whose name could not
// be formed (already reported).
struct Input {
  std::string path;
  bool standardInput = false;
  bool unnamed = false;
};

std::string counted(std::size_t count, const char* one) {
  return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

// "3 warnings and 1 error in 5 files", in the manner of compilers; nothing
// when nothing was found. A file that could not be read counts as an error.
void summarize(const std::vector<check::Findings>& findings, std::size_t troubles) {
  std::size_t errors = troubles;
  std::size_t warnings = 0;
  for (const check::Findings& file : findings) {
    errors += static_cast<std::size_t>(std::min(file.errors, check::MAX_ERRORS_PER_FILE));
    warnings += static_cast<std::size_t>(file.warnings);
  }
  if (errors == 0 && warnings == 0) return;
  std::string line;
  if (warnings != 0) line = counted(warnings, "warning");
  if (warnings != 0 && errors != 0) line += " and ";
  if (errors != 0) line += counted(errors, "error");
  std::fflush(stdout);
  std::fprintf(stderr, "%s in %s\n", line.c_str(), counted(findings.size(), "file").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Input> inputs;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
    } else if (options && (argument == "--help" || argument == "-h")) {
      std::fputs(usage().c_str(), stdout);
      return std::fflush(stdout) == 0 ? NOTHING_FOUND : ERRORS_FOUND;
    } else if (options && argument == "--version") {
      std::puts("opacity_check " OPACITY_VERSION);
      return std::fflush(stdout) == 0 ? NOTHING_FOUND : ERRORS_FOUND;
    } else if (argument == "-") {
      inputs.push_back({"<stdin>", true, false});
    } else if (options && argument.size() > 1 && argument[0] == '-') {
      check::reportTrouble("unknown option " + check::shownName(argument));
      std::fputs(usage().c_str(), stderr);
      return ERRORS_FOUND;
    } else {
      inputs.push_back({std::string(argument), false, false});
    }
  }

  int status = NOTHING_FOUND;
  std::size_t troubles = 0;  // files that could not be read, or named
  if (inputs.empty()) {
    for (int v = 1; v <= merge::NV; ++v) {
      const int unit = merge::inputUnit(v);
      const recordio::ResolvedPath resolved = recordio::resolveUnitPath(unit);
      if (resolved.error) {
        check::reportTrouble("unit " + std::to_string(unit) + ": " + std::string(check::mergeReason(*resolved.error)));
        inputs.push_back({{}, false, true});
      } else {
        inputs.push_back({std::string(resolved.path()), false, false});
      }
    }
  }

  std::vector<check::Findings> findings(inputs.size());
  const auto readings = std::make_unique<check::TableReading[]>(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Input& input = inputs[i];
    findings[i].file = check::shownName(input.path);
    if (!input.unnamed) check::checkTable(input.standardInput ? nullptr : input.path.c_str(), findings[i], readings[i]);
    if (!readings[i].readable) {
      status = ERRORS_FOUND;
      ++troubles;
    }
  }
  if (inputs.size() == merge::NV) {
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
  summarize(findings, troubles);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "opacity_check: standard output: %s\n", std::strerror(errno));
    return ERRORS_FOUND;
  }
  return status;
}
