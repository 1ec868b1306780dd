// Entry of the quarro command-line tool.
#include "cli_entry.hpp"

int main(int argc, char** argv) { return quarro::cli::runMain(argc, argv); }
