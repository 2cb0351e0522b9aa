// SPDX-License-Identifier: MIT
// Test support: the traceback's lines read back into frames, each line
// checked for the column layout on the way.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace testsupport {

inline std::string padded(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

inline const std::string TRACEBACK_HEADER = padded("Image", 19) + padded("PC", 18) + padded("Routine", 19) +
                                            padded("Line", 12) + padded("Source", 19);

struct Frame {
  std::string module;
  std::uintptr_t pc = 0;
  std::string routine;
  std::string line;  // as shown, without the padding
  std::string source;

  bool operator==(const Frame&) const = default;
};

// Checks the header at lines[first] and every frame line that follows it
// (up to the next "recio:" line) for the column layout; returns the frames
// in the order listed.
inline std::vector<Frame> tracebackAt(const std::vector<std::string>& lines, std::size_t first) {
  static const std::regex FRAME_LINE(R"(^(.{17})  ([0-9A-F]{16})  (.{17})  ( *(?:Unknown|[0-9]+))  ([^ ]+)$)");
  std::vector<Frame> frames;
  EXPECT_LT(first, lines.size());
  if (first >= lines.size()) return frames;
  EXPECT_EQ(lines[first], TRACEBACK_HEADER);
  for (std::size_t i = first + 1; i < lines.size() && lines[i].rfind("recio:", 0) != 0; ++i) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(lines[i], m, FRAME_LINE)) << "frame line: [" << lines[i] << "]";
    if (m.empty()) continue;
    EXPECT_EQ(m[4].length(), 10) << lines[i];
    std::string module = m[1].str(), routine = m[3].str(), line = m[4].str();
    module.erase(module.find_last_not_of(' ') + 1);
    routine.erase(routine.find_last_not_of(' ') + 1);
    line.erase(0, line.find_first_not_of(' '));
    frames.push_back({module, std::stoull(m[2].str(), nullptr, 16), routine, line, m[5].str()});
  }
  EXPECT_FALSE(frames.empty());
  return frames;
}

}  // namespace testsupport
