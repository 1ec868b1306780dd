// Entry of the Quarro desktop application.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argv;
  std::puts(argc > 1 ? "usage: Quarro" : "Quarro: the desktop application is not built yet.");
  return 0;
}
