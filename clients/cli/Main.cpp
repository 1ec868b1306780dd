// Entry of the quarro command-line tool.
#include "commands/Entry.hpp"

int main(int argc, char** argv) {
  quarro::cli::runMain(argc, argv);
}
