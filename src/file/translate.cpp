// Character translation and Unicode mode of moFile.
//
// A read table and a write table map every byte value to another (the low
// byte of the 16-bit entry), an AND mask clears bits of every byte read, and
// in Unicode mode the file holds 16-bit little-endian units while the caller
// works with code page 437 characters.
//
// Positions in Unicode mode count file bytes, two per character: physPos is
// the handle's position, which a read leaves on a unit boundary wherever the
// handle can seek (see ReadUnicode), and after every read or write userPos
// equals physPos. What Read delivers in Unicode mode, and so what the
// read-ahead of the buffered readers holds, are characters: while read-ahead
// is held, userPos is physPos minus the characters not yet consumed, and it
// meets physPos again when the read-ahead is used up.
#include <cerrno>

#include "file/moFile.h"
#include "runtime/memreport.h"

namespace {

constexpr int kUniBufExit = 252;
constexpr const char* kUniBufDesc = "while creating Unicode file buffer";

// The code page 437 character of the 16-bit unit stored at p, low byte first.
inline unsigned char UnitToChar(const unsigned char* p, uint8_t mask) {
    unsigned unit = p[0] | (p[1] << 8u);
    unsigned char c =
        unit < 0x80 ? static_cast<unsigned char>(unit) : UniToCp437(static_cast<uint16_t>(unit));
    return mask ? static_cast<unsigned char>(c & mask) : c;
}

// Moves the handle back over the last byte read: the new position, or -1
// where the handle cannot seek. The error numbers of a refused move are not
// the caller's business and are put back.
int32_t GiveBackByte(int handle) {
    int savedErrno = errno;
    int savedDosErr = dos::doserrno;
    int32_t pos = dos::lseek(handle, -1, 1);
    errno = savedErrno;
    dos::doserrno = savedDosErr;
    return pos;
}

// Stores the units of `count` code page 437 bytes at out, low byte first,
// whatever the byte order of the machine; the number of bytes stored.
unsigned StoreUnits(unsigned char* out, const unsigned char* src, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        unsigned char b = src[k];
        uint16_t unit = b < 0x80 ? b : Cp437ToUni[b - 0x80];
        *out++ = static_cast<unsigned char>(unit & 0xFF);
        *out++ = static_cast<unsigned char>(unit >> 8);
    }
    return static_cast<unsigned>(2 * count);
}

}  // namespace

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

void moFile::ConvertRead(unsigned char* buf, int n) {
    if (readTable) {
        const uint16_t* table = readTable;
        if (andMask) {
            for (int i = 0; i < n; ++i)
                buf[i] = static_cast<unsigned char>(table[buf[i]] & andMask);
        } else {
            for (int i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(table[buf[i]]);
        }
    } else if (andMask) {
        for (int i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(buf[i] & andMask);
    }
}

// Reads up to `count` file bytes into buf and turns the whole 16-bit units
// among them into characters at the start of buf; the number of characters.
//
// It asks for an even number of bytes, so that a unit is split only by a
// short read (the odd end of a file, a pipe). A trailing odd byte is given
// back to a seekable handle, which thereby always stands on a unit boundary
// and needs no state between reads; where the handle cannot seek, the byte
// is kept in uniCarry for the next read. A read that yields no whole unit
// although the file gave bytes reads again, so that 0 means the end of the
// file; a lone last byte there is not a character and is not delivered. With
// a count below 2 the unit is gathered in a small array of its own.
int moFile::ReadUnicode(unsigned char* buf, uint16_t count) {
    errNo = 0;
    if (count == 0) return 0;
    // A carried byte counts in physPos, so it can only belong to this
    // handle's reading while physPos is above 0 (Open and Close reset it).
    if (physPos <= 0) uniCarry = -1;
    unsigned char pair[2];
    unsigned char* area = count >= 2 ? buf : pair;
    unsigned room = count >= 2 ? (count & ~1u) : 2;
    unsigned have = 0;
    if (uniCarry >= 0) area[have++] = static_cast<unsigned char>(uniCarry);
    // Where this call started: a read stopped at the largest 32-bit position
    // puts the handle back there, on the boundary of the unit it could not
    // deliver.
    const int32_t start = physPos;
    for (;;) {
        int n = ReadBelowLimit(area + have, room - have, start);
        if (n == -1) {
            SaveError();
            SetErrDetail("pos 0x%lx, count %u", Hex32(physPos), static_cast<unsigned>(count));
            ReportError("Read-F can't read");
            physPos = userPos = TellHandle();
            return -1;
        }
        physPos += n;
        have += static_cast<unsigned>(n);
        if (n == 0 || have >= 2) break;
    }
    uniCarry = -1;
    if (have & 1) {
        --have;
        int32_t pos = GiveBackByte(handle);
        if (pos == -1)
            uniCarry = area[have];
        else
            physPos = pos;
    }
    userPos = physPos;
    size_t units = have / 2;
    for (size_t j = 0; j < units; ++j) buf[j] = UnitToChar(area + 2 * j, andMask);
    return static_cast<int>(units);
}

int moFile::WriteUnicode(const void* data, uint16_t n) {
    if (handle == -1) return -1;
    // Units per system write: n bytes go out in at most two writes.
    uint16_t chunk = static_cast<uint16_t>((static_cast<uint32_t>(n) + 2) / 2);
    if (chunk > uniBufSize && uniBuf) {
        dos::release(uniBuf);
        uniBuf = nullptr;
        uniBufSize = 0;
    }
    if (!uniBuf) {
        MemFailPolicy policy(kUniBufExit, kUniBufDesc);
        size_t bytes = static_cast<size_t>(chunk) * 2;
        uniBuf = static_cast<uint16_t*>(dos::alloc(bytes));
        if (!uniBuf) {
            // Only without an out-of-memory handler does the allocation
            // come back empty: report it as the handler would and end.
            MemFailReport(bytes);
            CloseAllAndExit(MemFailExit);
            return -1;
        }
        uniBufSize = chunk;
    }

    const unsigned char* src = static_cast<const unsigned char*>(data);
    unsigned char* out = reinterpret_cast<unsigned char*>(uniBuf);
    size_t i = 0;
    do {
        size_t units = n - i < chunk ? n - i : chunk;
        unsigned bytes = StoreUnits(out, src + i, units);
        i += units;
        errNo = 0;
        // A short write reports this call's error or none.
        errno = 0;
        dos::doserrno = 0;
        int w = PositionOverflows(physPos, bytes) ? FailOverflow() : dos::write(handle, out, bytes);
        if (w != static_cast<int>(bytes)) {
            SaveError();
            SetErrDetail("pos 0x%lx, count %u", Hex32(physPos), static_cast<unsigned>(n));
            ReportError("WriteUnicode-F can't write");
            physPos = userPos = TellHandle();
            return w;
        }
        physPos += static_cast<int32_t>(bytes);
    } while (i < n);
    if (oflag & dos::kOpenAppend) physPos = TellHandle();
    userPos = physPos;
    return n;
}
