// tvrcdup: adds a shareware CD-ROM's file listings to the board's file database.
#include "startup/program.h"

int main(int argc, char** argv) { return tvr::RunProgram(argc, argv); }
