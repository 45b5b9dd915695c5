// A stand-in for tornavel.exe in the test of the README for Windows' batch
// file: it exits with the status that TORNAVEL_STUB_EXIT gives (decimal or
// 0x hexadecimal, as an unsigned 32-bit value: 0xC000013A is the status of a
// run ended by Ctrl-C), 0 when that is not set.
#include <cstdlib>

int main() {
    const char* text = std::getenv("TORNAVEL_STUB_EXIT");
    const unsigned long status = text != nullptr ? std::strtoul(text, nullptr, 0) : 0;
    return static_cast<int>(static_cast<unsigned>(status));
}
