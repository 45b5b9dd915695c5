// Unicode mode: arbitrary bytes written as 16-bit units and read back, and
// arbitrary file bytes read as 16-bit units.
//
// Input: one mode byte, two bytes buffer size (little-endian), one byte c,
// c piece sizes (the writes and reads go in pieces of these sizes, in turn),
// then the payload.
//   mode bit 0  0: write the payload with Write (or WriteBuf) in Unicode
//               mode, check the file's bytes, read it back and compare;
//               1: the payload is the file, read it as units
//   bit 1       read with ReadChar instead of Read
//   bit 2       read with the AND mask 0x7F
//   bit 3       each system read delivers at most 1 + (mode >> 4) bytes
//   bit 5       write with WriteBuf, then Flush
//   bit 7       (reading the payload) the handle cannot seek back
//
// A written byte b comes back as b: below 0x80 it is its own unit, above it
// goes through Cp437ToUni and back through UniToCp437, which invert each
// other. A unit u read from the file gives u below 0x80 and UniToCp437(u)
// otherwise; a trailing odd byte gives nothing. Reading ends with 0 exactly
// when every whole unit has been delivered.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/out.h"
#include "fake_disk.h"
#include "file/moFile.h"
#include "platform/dos.h"
#include "runtime/globals.h"

namespace {

const std::vector<uint8_t>* fileBytes = nullptr;
unsigned readChunk = 0;
bool noSeek = false;

int OpenFile(const char*, int) {
    int handle = fuzz::NewFile(fileBytes->data(), fileBytes->size());
    if (handle < 0) return -1;
    fuzz::FakeFile* f = fuzz::Find(handle);
    f->readChunk = readChunk;
    f->failSeek = noSeek;
    return handle;
}

uint16_t UnitOf(uint8_t b) {
    return b < 0x80 ? b : Cp437ToUni[b - 0x80];
}

uint8_t CharOf(uint16_t unit, uint8_t mask) {
    uint8_t c = unit < 0x80 ? static_cast<uint8_t>(unit) : UniToCp437(unit);
    return mask ? static_cast<uint8_t>(c & mask) : c;
}

// The pieces, in turn; a list without pieces reads and writes in one piece.
struct Pieces {
    const uint8_t* sizes;
    size_t count;
    size_t next = 0;
    uint16_t Next(uint16_t whole) {
        if (count == 0) return whole;
        return sizes[next++ % count];
    }
};

// A piece list of nothing but empty pieces would never get on: after a
// round of them the rest goes in one piece.
uint16_t Clamp(uint16_t n, size_t left, unsigned idle, const Pieces& pieces) {
    size_t most = left < 0xFFFF ? left : 0xFFFF;
    if (n > most || idle > pieces.count) return static_cast<uint16_t>(most);
    return n;
}

void WriteAll(moFile& f, const std::vector<uint8_t>& payload, Pieces& pieces, bool buffered) {
    std::vector<uint8_t> copy(payload);
    copy.push_back(0);  // never an empty array
    size_t at = 0;
    unsigned idle = 0;
    do {
        size_t left = payload.size() - at;
        uint16_t n = Clamp(pieces.Next(0xFFFF), left, idle, pieces);
        int r = buffered ? f.WriteBuf(copy.data() + at, n) : f.Write(copy.data() + at, n);
        FUZZ_CHECK(r == n);
        idle = n == 0 ? idle + 1 : 0;
        at += n;
    } while (at < payload.size());
    if (buffered) FUZZ_CHECK(f.Flush() >= 0);
    FUZZ_CHECK(f.fill == 0);
    copy.pop_back();
    FUZZ_CHECK(copy == payload);  // the caller's bytes are not changed
}

std::vector<uint8_t> ReadAll(moFile& f, Pieces& pieces, bool byChar, size_t expected) {
    std::vector<uint8_t> got;
    std::vector<uint8_t> buf;
    unsigned idle = 0;
    // Every read of one byte or more delivers or ends the file, so this
    // bounds the loop.
    size_t guard = (expected + 2) * (pieces.count + 2);
    for (size_t i = 0; i < guard; ++i) {
        if (byChar) {
            int16_t c = f.ReadChar();
            if (c == -1) return got;
            FUZZ_CHECK(c >= 0 && c <= 255);
            got.push_back(static_cast<uint8_t>(c));
            continue;
        }
        uint16_t n = pieces.Next(512);
        if (idle > pieces.count) n = 512;
        buf.assign(n + 1u, 0);
        int r = f.Read(buf.data(), n);
        FUZZ_CHECK(r >= 0 && r <= n);
        idle = n == 0 ? idle + 1 : 0;
        if (n == 0) continue;
        if (r == 0) return got;
        got.insert(got.end(), buf.begin(), buf.begin() + r);
    }
    FUZZ_CHECK(!"reading did not end");
    return got;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SilenceStdio();
    fuzz::Install();
    // The two mappings invert each other on the upper half of code page 437.
    for (unsigned b = 0x80; b <= 0xFF; ++b) FUZZ_CHECK(UniToCp437(Cp437ToUni[b - 0x80]) == b);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint8_t mode = data[0];
    uint16_t bufSize = static_cast<uint16_t>(data[1] | data[2] << 8);
    size_t c = data[3];
    if (4 + c > size) c = size - 4;
    Pieces pieces{data + 4, c};
    std::vector<uint8_t> payload(data + 4 + c, data + size);

    bool rawRead = (mode & 1) != 0;
    bool byChar = (mode & 2) != 0;
    uint8_t mask = (mode & 4) ? 0x7F : 0;
    bool buffered = (mode & 0x20) != 0;
    readChunk = (mode & 8) ? 1u + (mode >> 4) : 0;
    noSeek = rawRead && (mode & 0x80) != 0;

    std::vector<uint8_t> empty;
    fuzz::Reset();
    fileBytes = rawRead ? &payload : &empty;
    fuzz::SetOpenHook(OpenFile);
    ErrDetail[0] = '\0';
    FileErrExit = 0;

    moFile* f = new moFile("fuzz.uni", bufSize);
    FUZZ_CHECK(f->Open(dos::kOpenBinary | dos::kOpenRdWr, dos::kShareDenyWr, dos::kPermRW) == 1);
    f->SetUnicode(1);
    f->SetAndMask(mask);

    std::vector<uint8_t> expected;
    if (rawRead) {
        for (size_t j = 0; j + 1 < payload.size(); j += 2)
            expected.push_back(
                CharOf(static_cast<uint16_t>(payload[j] | payload[j + 1] << 8), mask));
    } else {
        WriteAll(*f, payload, pieces, buffered);
        const fuzz::FakeFile* file = fuzz::Find(f->handle);
        FUZZ_CHECK(file->data.size() == 2 * payload.size());
        for (size_t i = 0; i < payload.size(); ++i) {
            uint16_t unit = UnitOf(payload[i]);
            FUZZ_CHECK(file->data[2 * i] == (unit & 0xFF) && file->data[2 * i + 1] == (unit >> 8));
            expected.push_back(mask ? static_cast<uint8_t>(payload[i] & mask) : payload[i]);
        }
        FUZZ_CHECK(f->physPos == static_cast<int32_t>(2 * payload.size()));
        FUZZ_CHECK(f->Seek(0, 0) == 0);
    }

    std::vector<uint8_t> got = ReadAll(*f, pieces, byChar, expected.size());
    FUZZ_CHECK(got == expected);
    FUZZ_CHECK(f->Close() == 0);
    delete f;
    FUZZ_CHECK(fuzz::OpenFiles() == 0);
    return 0;
}
