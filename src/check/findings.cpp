// SPDX-License-Identifier: MIT
// Findings go through stdio to standard output, one line each; the exit
// status counts what was found, so a write that fails is noticed at the end
// by the caller (ferror).
#include "check/findings.h"

#include <charconv>
#include <cstdio>

namespace check {
namespace {

void writeFinding(const Findings& findings, Place place, const char* severity, std::string_view message) {
  std::printf("%s:%llu:%zu: %s: %.*s\n", findings.file.c_str(), static_cast<unsigned long long>(place.line),
              place.column, severity, static_cast<int>(message.size()), message.data());
}

}  // namespace

bool reportError(Findings& findings, Place place, std::string_view message) {
  if (++findings.errors > MAX_ERRORS_PER_FILE) {
    writeFinding(
        findings, place, "note",
        "more errors follow; after " + std::to_string(MAX_ERRORS_PER_FILE) + " the rest of this file is not checked");
    return false;
  }
  writeFinding(findings, place, "error", message);
  return true;
}

void reportWarning(Findings& findings, Place place, std::string_view message) {
  ++findings.warnings;
  if (findings.warnings > MAX_WARNINGS_PER_FILE + 1) return;
  if (findings.warnings > MAX_WARNINGS_PER_FILE) {
    writeFinding(findings, place, "note",
                 "more warnings follow; after " + std::to_string(MAX_WARNINGS_PER_FILE) + " they are not listed");
    return;
  }
  writeFinding(findings, place, "warning", message);
}

void reportTableWarning(Findings& findings, Place place, std::string_view message) {
  ++findings.warnings;
  writeFinding(findings, place, "warning", message);
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\0':
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
      case '\\':
        out += '\\';
        out += c;
        break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          constexpr char HEX[] = "0123456789abcdef";
          out += "\\x";
          out += HEX[byte >> 4];
          out += HEX[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string_view mergeReason(recordio::RunErrorNumber number) {
  const std::string_view text = recordio::findRunErrorMessage(number)->text;
  return text.substr(0, text.find(", unit"));
}

std::string shortest(float value) {
  char text[32];
  const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
  return {text, result.ptr};
}

}  // namespace check
