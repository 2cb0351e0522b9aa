// SPDX-License-Identifier: MIT
// Findings go through stdio to standard output, one line each; the exit
// status counts what was found, so a write that fails is noticed at the end
// by the caller (ferror). Names are shown by hand rather than through the
// locale's mbrtowc: what prints must not hang on the locale the user runs in.
#include "check/findings.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace check {
namespace {

void writeFinding(const Findings& findings, Place place, const char* severity, std::string_view message) {
  if (place.line == 0) {
    std::printf("%s: %s: %.*s\n", findings.file.c_str(), severity, static_cast<int>(message.size()), message.data());
    return;
  }
  std::printf("%s:%llu:%zu: %s: %.*s\n", findings.file.c_str(), static_cast<unsigned long long>(place.line),
              place.column, severity, static_cast<int>(message.size()), message.data());
}

constexpr char HEX[] = "0123456789abcdef";

void appendHex(std::string& out, unsigned char byte) {
  out += "\\x";
  out += HEX[byte >> 4];
  out += HEX[byte & 0xF];
}

// The length of the valid UTF-8 sequence of a printing character at the
// start of text, or 0. Overlong forms, surrogates, code points past
// U+10FFFF and the C1 controls U+0080..U+009F are not.
std::size_t printingSequence(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i) & 0x3Fu);
  }
  constexpr std::uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < SMALLEST[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  if (code <= 0x9F) return 0;
  return length;
}

}  // namespace

bool reportError(Findings& findings, Place place, std::string_view message) {
  // Counted before the test, so errors 1 to 20 are listed and the 21st, whose own message is
  // dropped, becomes the note and returns false.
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
  // Warning 21 gets the note below; from 22 on they are only counted.
  if (findings.warnings > MAX_WARNINGS_PER_FILE + 1) return;
  if (findings.warnings > MAX_WARNINGS_PER_FILE) {
    writeFinding(findings, place, "note",
                 "more warnings follow; after " + std::to_string(MAX_WARNINGS_PER_FILE) + " they are not listed");
    return;
  }
  writeFinding(findings, place, "warning", message);
}

// Raises the same counter as reportWarning, so these warnings also bring that function nearer its
// limit.
void reportTableWarning(Findings& findings, Place place, std::string_view message) {
  ++findings.warnings;
  writeFinding(findings, place, "warning", message);
}

std::string shownName(std::string_view name) {
  std::string out;
  while (!name.empty()) {
    const std::size_t length = printingSequence(name);
    if (length == 0) {
      appendHex(out, static_cast<unsigned char>(name.front()));
      name.remove_prefix(1);
    } else {
      out += name.substr(0, length);
      name.remove_prefix(length);
    }
  }
  return out;
}

void reportTrouble(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "opacity_check: %.*s\n", static_cast<int>(message.size()), message.data());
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
          appendHex(out, byte);
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string_view mergeReason(recordio::RunErrorNumber number) {
  std::string_view text = recordio::findRunErrorMessage(number)->text;
  // The text before the unit and the file, without the words that lead into
  // them: ", unit %d, file %s" and " for unit %d, file %s" alike.
  text = text.substr(0, text.find('%'));
  const auto trim = [&text] {
    while (!text.empty() && (text.back() == ' ' || text.back() == ',')) text.remove_suffix(1);
  };
  trim();
  for (const std::string_view word : {" unit", " for"}) {
    if (text.ends_with(word)) text.remove_suffix(word.size());
    trim();
  }
  return text;
}

std::string shortest(float value) {
  char text[32];
  const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
  // to_chars writes no terminating NUL, so the string is built from the range up to result.ptr.
  return {text, result.ptr};
}

}  // namespace check
