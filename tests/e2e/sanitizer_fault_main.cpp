// SPDX-License-Identifier: GPL-3.0-or-later
// A program with a real fault for the sanitizers to find, run by the harness's
// own test: "heap" reads freed memory, "overflow" overflows a signed integer.
// Like the program under test it sends its stderr elsewhere first, so the
// report is seen only through the sanitizers' log files.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int devnull = open("/dev/null", O_WRONLY);
  if (devnull >= 0) dup2(devnull, 2);
  if (std::strcmp(argv[1], "heap") == 0) {
    int* volatile p = new int[4]();
    delete[] p;
    volatile int v = p[argc];  // read after free
    return v == 12345 ? 3 : 0;
  }
  if (std::strcmp(argv[1], "overflow") == 0) {
    volatile int big = INT_MAX;
    const int sum = big + argc;  // past INT_MAX
    std::printf("%d\n", sum);
    return 0;
  }
  return 2;
}
