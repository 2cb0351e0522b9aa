// SPDX-License-Identifier: MIT
/* The least a merge of the five velocity tables can cost.
 *
 * This program is the yardstick for opacity_merge, not a second
 * implementation of it: it does only the work that any correct merge must
 * do on well-formed tables and nothing else, so the distance between the two
 * is what the real program spends on generality.  It opens the five tables,
 * takes each in a single read where the buffer allows, cuts the 5-column
 * fields out of the six data lines of every row block, and writes the merged
 * table one record per write, cutting the file after the first record just
 * as the real program does (its file is opened without O_TRUNC, so an older,
 * longer table loses its tail only once new data is on disk).
 *
 * "Well-formed" here means every data field is an integer in thousandths:
 * blanks, one sign and digits.  Such a value printed at three decimals gives
 * back exactly its own digits, so the floor keeps the integers and never
 * touches floating point.  Anything else (a point, an exponent, a short
 * file, a table too long for the buffer) ends the run with status 2; there is
 * no diagnostic, since this program only ever runs under the benchmark.
 * It is plain C so that it loads nothing beyond the C library.
 */
#define _POSIX_C_SOURCE 200809L
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum {
    T_COUNT = 57,
    P_COUNT = 42,
    V_COUNT = 5,
    HEADER_LINES = 12,
    TABLE_LINES = HEADER_LINES + P_COUNT * 7,
    RECORD_SIZE = 81,
    BUFFER_SIZE = 1 << 20
};

/* The grid in hundredths, in the order of the merged table's columns. */
static const short LOG_T[T_COUNT] = {
    330, 332, 334, 336, 338, 340, 342, 344, 346, 348, 350, 352, 354, 356, 358,
    360, 362, 364, 366, 368, 370, 373, 376, 379, 382, 385, 388, 391, 394, 397,
    400, 405, 410, 415, 420, 425, 430, 435, 440, 445, 450, 455, 460, 465, 470,
    475, 480, 485, 490, 495, 500, 505, 510, 515, 520, 525, 530};
static const short LOG_P[P_COUNT] = {
    -400, -350, -300, -250, -200, -150, -100, -50, 0,   50,  100,
    125,  150,  175,  200,  225,  250,  275,  300, 320, 340, 360,
    380,  400,  420,  440,  460,  480,  500,  520, 540, 560, 580,
    600,  625,  650,  675,  700,  725,  750,  775, 800};

static const char TITLE[] = " ROSSELAND MASS ABSORPTION COEFFICIENTS\n";
static const char HEADING[] =
    " logT logP  0km/s  1km/s  2km/s  4km/s  8km/s  log Ne   log Na  log rho IPloCM-1\n";
static const char TAIL[] = "  0.00000  0.00000  0.00000   1.000\n";

/* kappa[v][p][t] in thousandths. */
static int kappa[V_COUNT][P_COUNT][T_COUNT];
static char buffer[BUFFER_SIZE];

static void fail(void) { _exit(2); }

static const char *fileName(const char *variable, const char *fallback) {
    const char *name = getenv(variable);
    return name != NULL ? name : fallback;
}

/* Reads until the table's lines are all in the buffer or the file ends;
 * returns the number of bytes held. */
static size_t readTable(const char *name) {
    int fd = open(name, O_RDONLY);
    if (fd < 0) fail();
    size_t held = 0;
    size_t lines = 0;
    for (;;) {
        ssize_t got = read(fd, buffer + held, BUFFER_SIZE - held);
        if (got < 0) fail();
        if (got == 0) break;
        for (const char *p = buffer + held, *end = p + got;
             (p = memchr(p, '\n', (size_t)(end - p))) != NULL; ++p)
            ++lines;
        held += (size_t)got;
        if (lines >= TABLE_LINES) break;
        if (held == BUFFER_SIZE) fail();
    }
    return held;
}

/* One line: sets *line and *length (without LF and one CR before it) and
 * returns the start of the next. */
static const char *nextLine(const char *at, const char *end, const char **line,
                            size_t *length) {
    if (at >= end) fail();
    const char *lf = memchr(at, '\n', (size_t)(end - at));
    const char *stop = lf != NULL ? lf : end;
    *line = at;
    *length = (size_t)(stop - at);
    if (*length > 0 && at[*length - 1] == '\r') --*length;
    return lf != NULL ? lf + 1 : end;
}

/* A 5-column field of thousandths; columns past the end of the line are
 * blank. */
static int field(const char *line, size_t length, size_t start) {
    int value = 0;
    int negative = 0;
    for (size_t c = start; c < start + 5 && c < length; ++c) {
        char ch = line[c];
        if (ch >= '0' && ch <= '9')
            value = value * 10 + (ch - '0');
        else if (ch == '-')
            negative = 1;
        else if (ch != ' ' && ch != '+')
            fail();
    }
    return negative ? -value : value;
}

static void parseTable(size_t held, int v) {
    const char *at = buffer;
    const char *end = buffer + held;
    const char *line;
    size_t length;
    for (int h = 0; h < HEADER_LINES; ++h)
        at = nextLine(at, end, &line, &length);
    for (int p = 0; p < P_COUNT; ++p) {
        at = nextLine(at, end, &line, &length);
        for (int t = 0; t < T_COUNT; t += 10) {
            at = nextLine(at, end, &line, &length);
            for (int j = 0; j < 10 && t + j < T_COUNT; ++j)
                kappa[v][p][t + j] = field(line, length, 6 + 6 * (size_t)j);
        }
    }
}

/* Right-justified fixed point with d decimals of an integer in units of
 * 10^-d; every value of the grid and the tables fits its field. */
static void fixed(char *out, int width, int decimals, int value) {
    unsigned magnitude = value < 0 ? 0u - (unsigned)value : (unsigned)value;
    char *c = out + width;
    for (int i = 0; i < decimals; ++i) {
        *--c = (char)('0' + magnitude % 10);
        magnitude /= 10;
    }
    *--c = '.';
    do {
        *--c = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--c = '-';
    while (c > out) *--c = ' ';
}

static void put(int fd, const char *bytes, size_t size) {
    if (write(fd, bytes, size) != (ssize_t)size) fail();
}

int main(void) {
    static const char *const VARIABLES[V_COUNT] = {"FORT11", "FORT12", "FORT13",
                                                   "FORT14", "FORT15"};
    static const char *const DEFAULTS[V_COUNT] = {
        "fort.11", "fort.12", "fort.13", "fort.14", "fort.15"};
    for (int v = 0; v < V_COUNT; ++v)
        parseTable(readTable(fileName(VARIABLES[v], DEFAULTS[v])), v);

    int fd = open(fileName("FORT2", "fort.2"), O_WRONLY | O_CREAT, 0666);
    if (fd < 0) fail();
    put(fd, TITLE, sizeof TITLE - 1);
    if (ftruncate(fd, (off_t)(sizeof TITLE - 1)) != 0) fail();
    put(fd, HEADING, sizeof HEADING - 1);

    char record[RECORD_SIZE];
    memcpy(record + 45, TAIL, sizeof TAIL - 1);
    for (int t = 0; t < T_COUNT; ++t) {
        fixed(record, 5, 2, LOG_T[t]);
        for (int p = 0; p < P_COUNT; ++p) {
            fixed(record + 5, 5, 2, LOG_P[p]);
            for (int v = 0; v < V_COUNT; ++v)
                fixed(record + 10 + 7 * v, 7, 3, kappa[v][p][t]);
            put(fd, record, RECORD_SIZE);
        }
    }
    return 0;
}
