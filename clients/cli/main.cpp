// Entry of the quarro command-line tool.
#include "entry.hpp"

int main(int argc, char** argv) {
  quarro::cli::runMain(argc, argv);
}
