// The buffered readers: ReadLine, ReadStr and ReadChar, mixed with block
// reads and seeks, over arbitrary file contents with an arbitrary buffer
// size, array sizes and read faults.
//
// Input: two bytes buffer size (little-endian); one byte fault control (low
// nibble: the n-th system read fails, 0 = none; high nibble c: each system
// read delivers at most c bytes for c from 1 to 8, at most (c - 8) * 64 for
// c from 9, all asked for 0); one byte operation count k; k operations of
// three bytes (kind and a 16-bit argument); then the file's bytes.
//
// After every call the position invariants hold: with read-ahead, userPos is
// physPos minus the bytes between bufPos and bufEnd; without, userPos equals
// physPos; nothing is pending (fill 0); the read-ahead lies inside the
// buffer; physPos is the handle's real position. Every result and every
// delivered byte agrees with a plain model of the file, until a failed read,
// after which the model picks up at the object's position.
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

enum Kind { kReadLine, kReadStr, kReadChar, kRead, kSeekStart, kSeekHere, kKinds };

struct Op {
    Kind kind;
    uint16_t arg;
};

// The file as a plain byte array and the caller's position in it.
struct Model {
    const std::vector<uint8_t>* bytes;
    size_t pos;

    bool AtEnd() const { return pos >= bytes->size(); }
    uint8_t Peek() const { return (*bytes)[pos]; }
};

uint16_t ModelReadLine(Model& m, char* out, uint16_t len) {
    if (len == 0) return 0;
    uint16_t n = 0;
    for (;;) {
        if (n == len) {
            out[len - 1] = '\0';
            return len;
        }
        if (m.AtEnd()) {
            out[n] = '\0';
            return n > 0 ? static_cast<uint16_t>(n + 1) : 0;
        }
        uint8_t b = m.Peek();
        ++m.pos;
        if (b == 0 || b == '\n') {
            out[n] = '\0';
            return static_cast<uint16_t>(n + 1);
        }
        if (b == '\r') {
            if (!m.AtEnd() && m.Peek() == '\n') ++m.pos;
            out[n] = '\0';
            return static_cast<uint16_t>(n + 1);
        }
        out[n++] = static_cast<char>(b);
    }
}

int16_t ModelReadStr(Model& m, char* out, uint16_t len) {
    if (len == 0) {
        out[0] = '\0';
        return 0;
    }
    uint16_t i = 0;
    for (;;) {
        if (m.AtEnd()) {
            out[i] = '\0';
            return -1;
        }
        uint8_t b = m.Peek();
        ++m.pos;
        out[i++] = static_cast<char>(b);
        if (b == 0) return 0;
        if (i == len) {
            out[len - 1] = '\0';
            return b;
        }
    }
}

void CheckInvariants(const moFile& f, int handle) {
    FUZZ_CHECK(f.fill == 0);
    FUZZ_CHECK(f.buffer <= f.bufPos && f.bufPos <= f.bufEnd && f.bufEnd <= f.buffer + f.bufSize);
    int32_t ahead = static_cast<int32_t>(f.bufEnd - f.bufPos);
    if (ahead > 0)
        FUZZ_CHECK(f.userPos == f.physPos - ahead);
    else
        FUZZ_CHECK(f.userPos == f.physPos);
    fuzz::FakeFile* file = fuzz::Find(handle);
    FUZZ_CHECK(file != nullptr && f.physPos == file->pos);
}

unsigned Chunk(uint8_t control) {
    unsigned c = control >> 4;
    return c == 0 ? 0 : (c <= 8 ? c : (c - 8) * 64);
}

const std::vector<uint8_t>* content = nullptr;
unsigned failReadAt = 0;
unsigned readChunk = 0;

int OpenContent(const char*, int) {
    int handle = fuzz::NewFile(content->data(), content->size());
    if (handle < 0) return -1;
    fuzz::FakeFile* f = fuzz::Find(handle);
    f->failReadAt = failReadAt;
    f->readChunk = readChunk;
    return handle;
}

// One operation on the object and on the model. After a failed read the
// model follows the object's position.
void Step(moFile& f, Model& m, const Op& op, std::vector<char>& got, std::vector<char>& want) {
    fuzz::FakeFile* file = fuzz::Find(f.handle);
    unsigned readsBefore = file->reads;
    bool faultDue = failReadAt != 0 && readsBefore < failReadAt;
    size_t room = static_cast<size_t>(op.arg) + 1;
    got.assign(room, '\x55');
    want.assign(room, '\x55');
    bool compare = true;
    switch (op.kind) {
        case kReadLine: {
            uint16_t r = f.ReadLine(got.data(), op.arg);
            bool failed = faultDue && file->reads >= failReadAt;
            if (failed) {
                compare = false;
                FUZZ_CHECK(r == 0);
                break;
            }
            uint16_t e = ModelReadLine(m, want.data(), op.arg);
            FUZZ_CHECK(r == e);
            if (r) FUZZ_CHECK(std::strcmp(got.data(), want.data()) == 0);
            if (op.arg == 0) FUZZ_CHECK(got[0] == '\x55');
            break;
        }
        case kReadStr: {
            int16_t r = f.ReadStr(got.data(), op.arg);
            bool failed = faultDue && file->reads >= failReadAt;
            if (failed) {
                compare = false;
                FUZZ_CHECK(r == -1);
                break;
            }
            int16_t e = ModelReadStr(m, want.data(), op.arg);
            FUZZ_CHECK(r == e);
            FUZZ_CHECK(std::strcmp(got.data(), want.data()) == 0);
            break;
        }
        case kReadChar: {
            int16_t r = f.ReadChar();
            bool failed = faultDue && file->reads >= failReadAt;
            if (failed) {
                compare = false;
                FUZZ_CHECK(r == -1);
                break;
            }
            int16_t e = m.AtEnd() ? -1 : m.Peek();
            if (!m.AtEnd()) ++m.pos;
            FUZZ_CHECK(r == e);
            break;
        }
        case kRead: {
            int r = f.Read(got.data(), op.arg);
            bool failed = faultDue && file->reads >= failReadAt;
            if (failed) {
                compare = false;
                FUZZ_CHECK(r == -1);
                break;
            }
            FUZZ_CHECK(r >= 0 && r <= op.arg);
            size_t left = m.AtEnd() ? 0 : m.bytes->size() - m.pos;
            FUZZ_CHECK(static_cast<size_t>(r) <= left);
            if (readChunk == 0)
                FUZZ_CHECK(static_cast<size_t>(r) == (left < op.arg ? left : op.arg));
            if (r > 0) {
                const uint8_t* from = m.bytes->data() + m.pos;
                FUZZ_CHECK(std::memcmp(got.data(), from, static_cast<size_t>(r)) == 0);
                m.pos += static_cast<size_t>(r);
            }
            break;
        }
        case kSeekStart:
        case kSeekHere: {
            int16_t org = op.kind == kSeekStart ? 0 : 1;
            int32_t offs = org == 0 ? op.arg : static_cast<int16_t>(op.arg);
            int64_t expect = org == 0 ? offs : static_cast<int64_t>(m.pos) + offs;
            int32_t r = f.Seek(offs, org);
            if (expect < 0) {
                FUZZ_CHECK(r == -1);
            } else {
                FUZZ_CHECK(r == expect);
                m.pos = static_cast<size_t>(expect);
            }
            break;
        }
        default:
            break;
    }
    CheckInvariants(f, f.handle);
    if (!compare) m.pos = static_cast<size_t>(f.userPos);
    FUZZ_CHECK(static_cast<int64_t>(m.pos) == f.userPos);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SilenceStdio();
    fuzz::Install();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint16_t bufSize = static_cast<uint16_t>(data[0] | data[1] << 8);
    uint8_t control = data[2];
    size_t count = data[3];
    size_t at = 4;
    std::vector<Op> ops;
    for (size_t i = 0; i < count && at + 3 <= size; ++i, at += 3) {
        Kind kind = static_cast<Kind>(data[at] % kKinds);
        uint16_t arg = static_cast<uint16_t>(data[at + 1] | data[at + 2] << 8);
        // Mostly small arrays, so that lines are cut.
        if (kind != kSeekHere && kind != kSeekStart && (data[at] & 0x80) == 0) arg &= 0x3F;
        ops.push_back({kind, arg});
    }
    std::vector<uint8_t> bytes(data + at, data + size);

    fuzz::Reset();
    content = &bytes;
    failReadAt = control & 0x0F;
    readChunk = Chunk(control);
    fuzz::SetOpenHook(OpenContent);
    ErrDetail[0] = '\0';
    FileErrExit = 0;

    moFile* f = new moFile("fuzz.dat", bufSize);
    FUZZ_CHECK(f->Open(dos::kOpenBinary, dos::kShareDenyWr, dos::kPermRW) == 1);
    Model m{&bytes, 0};
    CheckInvariants(*f, f->handle);
    std::vector<char> got, want;
    for (const Op& op : ops) Step(*f, m, op, got, want);
    // Read to the end by lines: the model and the object end together.
    for (int guard = 0; guard < 1 << 16; ++guard) {
        Op line{kReadLine, 80};
        Step(*f, m, line, got, want);
        if (m.AtEnd() && f->userPos == f->physPos && f->bufPos == f->bufEnd) break;
    }
    FUZZ_CHECK(f->Close() == 0);
    delete f;
    FUZZ_CHECK(fuzz::OpenFiles() == 0);
    return 0;
}
