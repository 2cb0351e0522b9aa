// SPDX-License-Identifier: MIT
#include "support/hostile_tables.h"

#include <algorithm>
#include <cstddef>
#include <random>
#include <string_view>

#include "support/child_process.h"

namespace testsupport {

namespace {

// A source of bytes that is the same on every platform.
struct Bytes {
  // The standard fixes this engine's output sequence but not that of the library's distributions,
  // so the draws below use plain remainder and mask.
  std::mt19937 engine;
  explicit Bytes(unsigned seed) : engine(seed) {}
  // Gives 0 to bound - 1; bound must not be 0.
  unsigned next(unsigned bound) { return static_cast<unsigned>(engine() % bound); }
  char byte() { return static_cast<char>(engine() & 0xFF); }
};

}  // namespace

Tables HostileTable::tables() const {
  // A copy, so the cached samples stay intact for the other cases.
  Tables all = sampleTables();
  all[static_cast<std::size_t>(v)] = table;
  return all;
}

std::vector<HostileTable> randomByteTables() {
  std::vector<HostileTable> cases;
  const std::size_t sizes[] = {0, 1, 200, 4096, 4097, 5000, 65536, 65537, 140000};
  unsigned seed = 1;
  for (std::size_t size : sizes) {
    for (int v : {0, 4}) {
      // The seed rises with each case, from 1 to 18 over nine sizes and two tables; a size added
      // in the middle changes the bytes of the cases after it.
      Bytes bytes(seed++);
      std::string table;
      for (std::size_t i = 0; i < size; ++i) table += bytes.byte();
      cases.push_back({"size " + std::to_string(size) + ", unit " + std::to_string(11 + v), v, std::move(table)});
    }
  }
  return cases;
}

std::vector<HostileTable> mutatedSampleTables() {
  static constexpr char HOSTILE_BYTES[] = "\0\x1A\r\n\x80\xFF\t,.EeDq+- 059In";
  // The length is given explicitly because the set begins with a NUL, which would otherwise end it
  // at once; the - 1 drops only the terminator.
  static constexpr std::string_view HOSTILE{HOSTILE_BYTES, sizeof HOSTILE_BYTES - 1};
  std::vector<HostileTable> cases;
  for (unsigned seed = 1; seed <= 160; ++seed) {
    // One engine makes all the choices of a case, so adding or reordering draws changes what a
    // given seed produces.
    Bytes bytes(seed);
    const int v = static_cast<int>(bytes.next(5));
    std::string table = sampleTables()[static_cast<std::size_t>(v)];
    const unsigned mutations = 1 + bytes.next(4);
    for (unsigned m = 0; m < mutations; ++m) {
      // Mostly in the data lines, where every byte counts.
      const std::size_t at = 800 + bytes.next(static_cast<unsigned>(table.size() - 800));
      // Drawn even when the mutation turns out to be a deletion or a cut, so that every mutation
      // uses three draws.
      const char c = HOSTILE[bytes.next(static_cast<unsigned>(HOSTILE.size()))];
      // Of the eight values, 0 to 2 overwrite a byte, 3 to 5 insert one, 6 deletes one and 7 cuts
      // the table.
      const unsigned kind = bytes.next(8);
      if (kind < 3) {
        table[at] = c;
      } else if (kind < 6) {
        table.insert(table.begin() + static_cast<std::ptrdiff_t>(at), c);
      } else if (kind < 7) {
        table.erase(at, 1);
      } else {
        table.resize(at);  // a table cut short
      }
    }
    cases.push_back({"seed " + std::to_string(seed), v, std::move(table)});
  }
  return cases;
}

std::vector<HostileTable> hostileBytesInDataLines() {
  const struct {
    int v, p, k;
    std::string_view bytes;
    std::size_t first, last;  // the columns to try, from 0
    std::size_t length;       // of the line, cut short where below its own
  } lines[] = {
      {1, 5, 1, std::string_view("\r\0", 2), 0, 80, 80},
      {1, 5, 1, "\x1A\xFF", 0, 24, 80},
      {2, 17, 3, "\r", 0, 80, 33},   // ends inside its fifth field
      {4, 42, 6, "\r", 36, 80, 80},  // from the last field read to the end of the table
  };
  std::vector<HostileTable> cases;
  for (const auto& where : lines) {
    Lines sample = splitLines(sampleTables()[static_cast<std::size_t>(where.v)]);
    std::string& original = sample[dataLine(where.p, where.k)];
    // original refers into sample, so the shortened line is carried into every copy made below.
    original.resize(std::min(original.size(), where.length));
    const std::string line = original;
    for (char c : where.bytes) {
      // Runs up to line.size() itself, the place after the last byte, so that a carriage return
      // can also be put last on the line. With a line of 33 bytes, columns 0 to 32 are overwritten
      // and insertions go before columns 0 to 33.
      for (std::size_t column = where.first; column <= std::min(line.size(), where.last); ++column) {
        for (bool insert : {false, true}) {
          // There is no byte to overwrite just past the end of the line.
          if (!insert && column == line.size()) continue;
          if (insert && c != '\r') continue;
          // A fresh copy for each case, so that hostile bytes do not pile up from one column to
          // the next.
          Lines table = sample;
          std::string& target = table[dataLine(where.p, where.k)];
          if (insert) {
            target.insert(column, 1, c);
          } else {
            target[column] = c;
          }
          // Columns count from 0 in the loop but from 1 in the name, and v = 2 is reported as unit
          // 13.
          cases.push_back({"unit " + std::to_string(11 + where.v) + ", byte " +
                               std::to_string(static_cast<unsigned char>(c)) + (insert ? " inserted before" : " in") +
                               " column " + std::to_string(column + 1),
                           where.v, joinLines(table)});
        }
      }
    }
  }
  return cases;
}

std::vector<HostileTable> endOfFileAndOddLines() {
  const Lines sample = splitLines(sampleTables()[2]);
  // Returns the third table with one line replaced, or with text put before that line. An
  // insertion may use the index just past the last line, which appends; a replacement needs an
  // existing line.
  const auto with = [&](std::size_t line, const std::string& text, bool insert) {
    Lines table = sample;
    if (insert) {
      table.insert(table.begin() + static_cast<std::ptrdiff_t>(line), text);
    } else {
      table[line] = text;
    }
    return joinLines(table);
  };
  std::string lastLineWithoutLineFeed = sampleTables()[2];
  // joinLines ends every line with a line feed, so this case starts from the file's own bytes
  // instead of the split lines.
  lastLineWithoutLineFeed.pop_back();
  const struct {
    const char* what;
    std::string table;
  } cases[] = {
      {"empty file", ""},
      {"306 empty lines", std::string(306, '\n')},
      {"305 empty lines", std::string(305, '\n')},
      {"only 0x1A", "\x1A"},
      {"0x1A as the first header line", with(0, "\x1A", false)},
      {"0x1A and CR as the last header line", with(11, "\x1A\r", false)},
      {"0x1A as the first block head", with(12, "\x1A", false)},
      {"0x1A as a data line", with(dataLine(20, 3), "\x1A", false)},
      {"0x1A as the last line", with(305, "\x1A", false)},
      {"0x1A after the last line", with(306, "\x1A", true)},
      {"two 0x1A bytes as a header line", with(4, "\x1A\x1A", false)},
      {"0x1A then a blank as a block head", with(19, "\x1A ", false)},
      {"CR CR as a header line", with(3, "\r\r", false)},
      {"a header line of NULs", with(0, std::string(5000, '\0'), false)},
      {"last line without line feed", lastLineWithoutLineFeed},
      {"a data line of high bytes", with(dataLine(3, 2), std::string(70, '\xE9'), false)},
      {"a data line of blanks only", with(dataLine(3, 2), std::string(70, ' '), false)},
      {"a data line of commas", with(dataLine(3, 2), std::string(70, ','), false)},
  };
  std::vector<HostileTable> tables;
  for (const auto& c : cases) tables.push_back({c.what, 2, c.table});
  return tables;
}

}  // namespace testsupport
