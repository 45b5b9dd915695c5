// The program's entry point: the run driver's result is the exit code.
#include "platform/dos.h"
#include "tool/driver.h"

int main(int argc, char** argv) {
    // On Windows the program builds its own argument vector from the raw
    // command line, wild cards expanded.
    dos::args(&argc, &argv);
    return RunDriver(argc, argv);
}
