// Times two commands in alternation, so that a change in the machine's load falls on both
// alike: `alternate N COMMAND... -- COMMAND...` runs each N times (after 20 warm-up runs of
// each), one after the other, with standard output a pipe that is read to its end, and prints
// the minimum, the 10th percentile and the median wall time of each in microseconds, and the
// ratios of the second to the first. Used for what one version costs against another, such as
// the programs' confinement (README.md).
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static int compare(const void* a, const void* b) {
  double x = *(const double*)a;
  double y = *(const double*)b;
  return x < y ? -1 : x > y;
}

static double timeOnce(char** argv) {
  int fds[2];
  if (pipe(fds) != 0) exit(2);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  struct timespec start;
  struct timespec end;
  pid_t pid;
  int status;
  clock_gettime(CLOCK_MONOTONIC, &start);
  if (posix_spawn(&pid, argv[0], &actions, NULL, argv, environ) != 0) exit(2);
  close(fds[1]);
  char buffer[65536];
  while (read(fds[0], buffer, sizeof buffer) > 0) {
  }
  close(fds[0]);
  waitpid(pid, &status, 0);
  clock_gettime(CLOCK_MONOTONIC, &end);
  posix_spawn_file_actions_destroy(&actions);
  return (double)(end.tv_sec - start.tv_sec) * 1e6 + (double)(end.tv_nsec - start.tv_nsec) / 1e3;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: alternate N COMMAND... -- COMMAND...\n");
    return 2;
  }
  int n = atoi(argv[1]);
  char** first = argv + 2;
  char** second = first;
  while (*second != NULL && strcmp(*second, "--") != 0) ++second;
  if (n < 10 || *second == NULL || second[1] == NULL) {
    fprintf(stderr, "usage: alternate N COMMAND... -- COMMAND... (N at least 10)\n");
    return 2;
  }
  *second++ = NULL;
  double* a = malloc((size_t)n * sizeof *a);
  double* b = malloc((size_t)n * sizeof *b);
  for (int i = 0; i < 20; ++i) {
    timeOnce(first);
    timeOnce(second);
  }
  for (int i = 0; i < n; ++i) {
    a[i] = timeOnce(first);
    b[i] = timeOnce(second);
  }
  qsort(a, (size_t)n, sizeof *a, compare);
  qsort(b, (size_t)n, sizeof *b, compare);
  printf(
      "first: min %.0f p10 %.0f median %.0f us; second: min %.0f p10 %.0f median %.0f us; "
      "second/first: p10 %.3f median %.3f\n",
      a[0], a[n / 10], a[n / 2], b[0], b[n / 10], b[n / 2], b[n / 10] / a[n / 10],
      b[n / 2] / a[n / 2]);
  return 0;
}
