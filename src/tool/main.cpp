// The program's entry point: the run driver's result is the exit code.
#include "platform/dos.h"
#include "tool/driver.h"

int main(int argc, char** argv) {
    // Before anything is opened: closed standard handles get the null
    // device, a broken pipe becomes a write error.
    dos::start();
    // On Windows the program builds its own argument vector from the raw
    // command line, wild cards expanded.
    dos::args(&argc, &argv);
    return RunDriver(argc, argv);
}
