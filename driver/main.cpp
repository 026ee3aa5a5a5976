#include <cstdio>
#include <unistd.h>

#include "driver/driver.h"

int main() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("durgapp: standard input and output must be a terminal\n", stderr);
    return 1;
  }
  std::fputs("durgapp: the terminal backend is not built yet\n", stderr);
  return 1;
}
