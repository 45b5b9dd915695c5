// Placeholder until character translation and Unicode land: every setting
// stays off and bytes pass unchanged.
#include "file/moFile.h"

const uint16_t Cp437ToUni[128] = {};

uint8_t UniToCp437(uint16_t) { return 0xA8; }

void moFile::ConvertRead(unsigned char*, int) {}
int moFile::ReadUnicode(unsigned char*, uint16_t) { return -1; }
int moFile::WriteUnicode(const void*, uint16_t) { return -1; }
const uint16_t* moFile::SetReadTable(const uint16_t* table) {
    const uint16_t* old = readTable;
    readTable = table;
    return old;
}
const uint16_t* moFile::SetWriteTable(const uint16_t* table) {
    const uint16_t* old = writeTable;
    writeTable = table;
    return old;
}
uint8_t moFile::SetAndMask(uint8_t mask) {
    uint8_t old = andMask;
    andMask = mask;
    return old;
}
int16_t moFile::SetUnicode(int16_t flag) {
    int16_t old = unicode;
    unicode = flag;
    return old;
}
