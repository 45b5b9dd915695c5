// The program's entry point: the run driver's result is the exit code.
#include "tool/driver.h"

int main(int argc, char** argv) { return RunDriver(argc, argv); }
