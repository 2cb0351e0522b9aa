// SPDX-License-Identifier: MIT
// make_samples: writes the five sample velocity tables and the merged table
// that opacity_merge must make of them.
//
// The opacities come from a smooth analytic model (a hydrogen-ionisation
// step that moves with pressure, a slow decline at high temperature and a
// small rise with microturbulent velocity), rounded once to whole
// thousandths. Everything after that rounding is integer arithmetic: the
// tables are written as those integers, and the expected merged table is
// formatted from the same integers and from the grid written out in
// hundredths. So the expected output does not depend on any floating-point
// reading or formatting; the program's result can be checked against it.
//
// Usage: make_samples <directory>   (writes v0kms.dat .. v8kms.dat, merged.dat)
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int NT = 57;
constexpr int NP = 42;
constexpr int NV = 5;

// The grid in hundredths, exactly as the program holds it.
constexpr std::array<int, NT> LOG_T_HUNDREDTHS = {
    330, 332, 334, 336, 338, 340, 342, 344, 346, 348, 350, 352, 354, 356, 358, 360, 362, 364, 366,
    368, 370, 373, 376, 379, 382, 385, 388, 391, 394, 397, 400, 405, 410, 415, 420, 425, 430, 435,
    440, 445, 450, 455, 460, 465, 470, 475, 480, 485, 490, 495, 500, 505, 510, 515, 520, 525, 530};
constexpr std::array<int, NP> LOG_P_HUNDREDTHS = {
    -400, -350, -300, -250, -200, -150, -100, -50, 0,   50,  100, 125, 150, 175, 200, 225, 250, 275, 300, 320, 340,
    360,  380,  400,  420,  440,  460,  480,  500, 520, 540, 560, 580, 600, 625, 650, 675, 700, 725, 750, 775, 800};
constexpr std::array<int, NV> VELOCITY_KMS = {0, 1, 2, 4, 8};

using Table = std::array<std::array<int, NT>, NP>;  // [p][t], thousandths

// log kappa of the model, in thousandths, kept well inside -4000..4000.
int modelThousandths(int t, int p, int v) {
  const double logT = LOG_T_HUNDREDTHS[t] / 100.0;
  const double logP = LOG_P_HUNDREDTHS[p] / 100.0;
  const double vel = VELOCITY_KMS[v];
  const double ionised = 1.0 / (1.0 + std::exp(-(logT - 3.86 - 0.025 * logP) / 0.05));
  double raw = -3.1 + 0.42 * logP + 4.6 * ionised - 1.9 * ionised * (logT - 3.9);
  raw += 0.11 * std::log2(1.0 + vel) * (1.0 - 0.6 * ionised);
  const double bounded = 3.95 * std::tanh(raw / 3.95);
  return static_cast<int>(std::lround(bounded * 1000.0));
}

// n / 10^decimals right-justified in width columns; asterisks when too wide.
std::string fixedField(long n, int decimals, int width) {
  const bool negative = n < 0;
  long magnitude = negative ? -n : n;
  long scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  std::string fraction = std::to_string(magnitude % scale);
  fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / scale) + "." + fraction;
  if (static_cast<int>(text.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

std::string inputTable(const Table& table, int v) {
  char line[128];
  std::string out;
  auto add = [&out](const std::string& s) { out += s + '\n'; };
  std::snprintf(line, sizeof line, "SAMPLE ROSSELAND MEAN OPACITY TABLE, MICROTURBULENCE %d KM/S", VELOCITY_KMS[v]);
  add(line);
  add("SYNTHETIC DATA FROM A SMOOTH ANALYTIC MODEL, FOR TRYING OUT OPACITY_MERGE;");
  add("NOT THE RESULT OF ANY PHYSICAL CALCULATION.");
  add("");
  add("GRID: 57 VALUES OF LOG T (3.30 TO 5.30) BY 42 VALUES OF LOG P (-4.00 TO 8.00)");
  add("LAYOUT: 42 BLOCKS, ONE PER LOG P, EACH A HEAD LINE AND SIX DATA LINES;");
  add("A DATA LINE HOLDS A 6-COLUMN LABEL (LOG T OF ITS FIRST VALUE), THEN UP TO TEN");
  add("VALUES OF LOG KAPPA IN THOUSANDTHS, 5 COLUMNS EACH, EACH FOLLOWED BY A BLANK.");
  add("VALUES RUN OVER LOG T IN GRID ORDER: 10, 10, 10, 10, 10 AND 7 PER BLOCK.");
  add("");
  add("LABEL   VALUES");
  add("------ ----- ----- ----- ----- ----- ----- ----- ----- ----- -----");
  for (int p = 0; p < NP; ++p) {
    std::snprintf(line, sizeof line, " LOG P =%s   VELOCITY %d KM/S", fixedField(LOG_P_HUNDREDTHS[p], 2, 7).c_str(),
                  VELOCITY_KMS[v]);
    add(line);
    for (int first = 0; first < NT; first += 10) {
      std::string data = fixedField(LOG_T_HUNDREDTHS[first], 2, 5) + " ";
      for (int t = first; t < first + 10 && t < NT; ++t) {
        std::snprintf(line, sizeof line, "%5d ", table[p][t]);
        data += line;
      }
      add(data);
    }
  }
  return out;
}

std::string mergedTable(const std::array<Table, NV>& tables) {
  std::string out = " ROSSELAND MASS ABSORPTION COEFFICIENTS\n";
  out += " logT logP  0km/s  1km/s  2km/s  4km/s  8km/s  log Ne   log Na  log rho IPloCM-1\n";
  for (int t = 0; t < NT; ++t) {
    for (int p = 0; p < NP; ++p) {
      out += fixedField(LOG_T_HUNDREDTHS[t], 2, 5);
      out += fixedField(LOG_P_HUNDREDTHS[p], 2, 5);
      for (int v = 0; v < NV; ++v) out += fixedField(tables[v][p][t], 3, 7);
      for (int column = 0; column < 3; ++column) out += fixedField(0, 5, 9);
      out += fixedField(1000, 3, 8);
      out += '\n';
    }
  }
  return out;
}

bool writeText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples <directory>\n");
    return 2;
  }
  const std::string dir = argv[1];
  static std::array<Table, NV> tables;
  for (int v = 0; v < NV; ++v)
    for (int p = 0; p < NP; ++p)
      for (int t = 0; t < NT; ++t) tables[v][p][t] = modelThousandths(t, p, v);

  for (int v = 0; v < NV; ++v) {
    const std::string path = dir + "/v" + std::to_string(VELOCITY_KMS[v]) + "kms.dat";
    if (!writeText(path, inputTable(tables[v], v))) {
      std::fprintf(stderr, "make_samples: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  const std::string merged = dir + "/merged.dat";
  if (!writeText(merged, mergedTable(tables))) {
    std::fprintf(stderr, "make_samples: cannot write %s\n", merged.c_str());
    return 1;
  }
  return 0;
}
