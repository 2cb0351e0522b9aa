// SPDX-License-Identifier: MIT
/* Times two programs against each other, run after run.
 *
 *   pairtime PAIRS DIR_A PROGRAM_A DIR_B PROGRAM_B
 *
 * Each program runs with no arguments in its own working directory, A then
 * B, PAIRS times over, after two unmeasured warm-up pairs; every other pair
 * runs B first, so that neither program always runs in the wake of the
 * other.  Alternating keeps both exposed to the same drift of the
 * machine (frequency, cache, other load), and the median of the
 * pair-by-pair ratios shrugs off the odd disturbed run.  Wall time is taken
 * around fork and wait, so it covers the whole process, loader included; the
 * peak resident memory and the page faults (minor and major, as the kernel
 * counts them for each child; the median run's figure, which hardly varies)
 * come from the kernel's accounting of each child.  Output is one "key value"
 * pair per line for the benchmark script.  A child that fails ends the
 * measurement with status 1.
 */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { WARM_UP = 2 };

/* Runs one program and returns its wall time in seconds. */
static double runOnce(const char *dir, const char *program, long *maxRssKb,
                      double *faults) {
    struct timespec start, stop;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = fork();
    if (child < 0) exit(1);
    if (child == 0) {
        if (chdir(dir) != 0) _exit(127);
        execl(program, program, (char *)NULL);
        _exit(127);
    }
    int status;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) exit(1);
    clock_gettime(CLOCK_MONOTONIC, &stop);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "pairtime: %s failed (status %d)\n", program, status);
        exit(1);
    }
    if (usage.ru_maxrss > *maxRssKb) *maxRssKb = usage.ru_maxrss;
    *faults = (double)(usage.ru_minflt + usage.ru_majflt);
    return (double)(stop.tv_sec - start.tv_sec) +
           1e-9 * (double)(stop.tv_nsec - start.tv_nsec);
}

static int byValue(const void *left, const void *right) {
    double a = *(const double *)left;
    double b = *(const double *)right;
    return (a > b) - (a < b);
}

static double median(double *values, int count) {
    qsort(values, (size_t)count, sizeof *values, byValue);
    return count % 2 != 0 ? values[count / 2]
                          : 0.5 * (values[count / 2 - 1] + values[count / 2]);
}

int main(int argc, char **argv) {
    if (argc != 6) {
        fprintf(stderr,
                "usage: pairtime PAIRS DIR_A PROGRAM_A DIR_B PROGRAM_B\n");
        return 1;
    }
    int pairs = atoi(argv[1]);
    if (pairs < 1) return 1;
    /* The children change directory before exec: resolve the programs first. */
    char *programA = realpath(argv[3], NULL);
    char *programB = realpath(argv[5], NULL);
    if (programA == NULL || programB == NULL) {
        fprintf(stderr, "pairtime: cannot find %s\n",
                programA == NULL ? argv[3] : argv[5]);
        return 1;
    }
    double *a = malloc(sizeof(double) * (size_t)pairs);
    double *b = malloc(sizeof(double) * (size_t)pairs);
    double *ratio = malloc(sizeof(double) * (size_t)pairs);
    double *faultsA = malloc(sizeof(double) * (size_t)pairs);
    double *faultsB = malloc(sizeof(double) * (size_t)pairs);
    if (a == NULL || b == NULL || ratio == NULL || faultsA == NULL ||
        faultsB == NULL)
        return 1;
    long rssA = 0, rssB = 0;
    for (int i = -WARM_UP; i < pairs; ++i) {
        double pageFaultsA, pageFaultsB, timeA, timeB;
        if (i % 2 == 0) {
            timeA = runOnce(argv[2], programA, &rssA, &pageFaultsA);
            timeB = runOnce(argv[4], programB, &rssB, &pageFaultsB);
        } else {
            timeB = runOnce(argv[4], programB, &rssB, &pageFaultsB);
            timeA = runOnce(argv[2], programA, &rssA, &pageFaultsA);
        }
        if (i < 0) continue;
        a[i] = timeA;
        b[i] = timeB;
        faultsA[i] = pageFaultsA;
        faultsB[i] = pageFaultsB;
        ratio[i] = timeA / timeB;
    }
    printf("pairs %d\n", pairs);
    printf("median_ratio %.4f\n", median(ratio, pairs));
    printf("median_a_ms %.4f\n", 1e3 * median(a, pairs));
    printf("median_b_ms %.4f\n", 1e3 * median(b, pairs));
    printf("min_a_ms %.4f\n", 1e3 * a[0]);
    printf("min_b_ms %.4f\n", 1e3 * b[0]);
    printf("maxrss_a_kb %ld\n", rssA);
    printf("maxrss_b_kb %ld\n", rssB);
    printf("page_faults_a %.0f\n", median(faultsA, pairs));
    printf("page_faults_b %.0f\n", median(faultsB, pairs));
    return 0;
}
