// Entry point of every runner build.
#include "machine/nds.h"

int main(int argc, char** argv) { return nds_main(argc, argv); }
