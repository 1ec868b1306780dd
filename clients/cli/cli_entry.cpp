// Placeholder entry until the commands land: prints the usage and fails on anything else.
#include "cli_entry.hpp"

#include <cstdio>
#include <cstring>

namespace quarro::cli {

int runMain(int argc, char** argv) {
  std::fputs("usage: quarro <command> [args]\n", argc > 1 && std::strcmp(argv[1], "--help") == 0 ? stdout : stderr);
  return argc > 1 && std::strcmp(argv[1], "--help") == 0 ? 0 : 1;
}

}  // namespace quarro::cli
