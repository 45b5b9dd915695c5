// Buffered character, string and line I/O over the object's one buffer, a
// buffered block writer and a copy from one file object to another.
//
// The buffer holds either read-ahead (the bytes from bufPos to bufEnd, which
// lie between userPos and physPos) or pending output (the first `fill`
// bytes, which belong at physPos), never both. Every byte from the file
// arrives through Read and every byte to the file leaves through Write, so
// their reports, position keeping and translation apply here unchanged.
#include <cstring>

#include "file/moFile.h"

namespace {

constexpr unsigned char kNul = 0;
constexpr unsigned char kLf = 10;
constexpr unsigned char kCr = 13;

bool EndsLine(unsigned char b) {
    return b == kLf || b == kCr || b == kNul;
}

// Switching from reading to writing: drops the read-ahead and puts the
// handle at the logical position, so that the bytes land right after the
// last byte the caller read. 0, or -1 when the seek failed.
int MakeWriteRoom(moFile& f) {
    if (f.fill == 0 && f.userPos < f.physPos) return f.Seek(f.CallerFilePos(), 0) == -1 ? -1 : 0;
    return 0;
}

// Writes the caller's bytes straight to the file: what Write returned (the
// bytes written), or -1.
int WriteDirect(moFile& f, const unsigned char* data, uint16_t count) {
    if (f.writeTable == nullptr) {
        // Without a write table Write leaves the bytes as they are; they go
        // to the file in one call.
        return f.Write(const_cast<unsigned char*>(data), count);
    }
    // Write translates its bytes in place; the caller's bytes are not ours
    // to change, so they pass through the buffer a buffer's length at a time.
    if (f.fill > 0 && f.Flush() == -1) return -1;
    int done = 0;
    while (count > 0) {
        uint16_t piece = count < f.bufSize ? count : f.bufSize;
        std::memcpy(f.buffer, data, piece);
        int n = f.Write(f.buffer, piece);
        if (n < 0) return n;
        done += n;
        if (n != piece) break;
        data += piece;
        count = static_cast<uint16_t>(count - piece);
    }
    return done;
}

}  // namespace

int moFile::Refill() {
    // Called with the read-ahead used up; should there still be some, it is
    // what the buffer holds, and reading over it would lose it.
    if (bufPos != bufEnd) return static_cast<int>(bufEnd - bufPos);
    // The buffer is about to be read into: pending output goes out first.
    if (fill > 0 && Flush() == -1) {
        bufPos = bufEnd = buffer;
        return -1;
    }
    int n = Read(buffer, bufSize);
    if (n < 0) {
        bufPos = bufEnd = buffer;
        return n;
    }
    // Read counted the bytes as delivered; they are read-ahead instead, so
    // the logical position goes back to the first of them.
    bufPos = buffer;
    bufEnd = buffer + n;
    userPos = physPos - n;
    return n;
}

int16_t moFile::ReadChar() {
    if (bufPos == bufEnd && Refill() <= 0) return -1;
    ++userPos;
    return *bufPos++;
}

int16_t moFile::ReadStr(char* buf, uint16_t len) {
    if (len == 0) {
        buf[0] = '\0';
        return 0;
    }
    for (uint16_t i = 0; i < len; ++i) {
        int16_t c = ReadChar();
        if (c < 0) {
            buf[i] = '\0';
            return -1;
        }
        buf[i] = static_cast<char>(c);
        if (c == 0) return 0;
    }
    // len bytes without a NUL: the last one gives way to the terminator and
    // is handed back as the result.
    int16_t lost = static_cast<unsigned char>(buf[len - 1]);
    buf[len - 1] = '\0';
    return lost;
}

uint16_t moFile::ReadLine(char* buf, uint16_t len) {
    if (len == 0) return 0;
    uint16_t n = 0;
    bool crPending = false;  // the line ended with a CR that closed a refill
    for (;;) {
        if (!crPending && n == len) {
            // The array is full: the character stored last gives way to the
            // terminator and the line goes on with the next call.
            buf[len - 1] = '\0';
            return len;
        }
        if (bufPos == bufEnd) {
            int r = Refill();
            if (r <= 0) {
                buf[n] = '\0';
                if (r < 0) return 0;
                return (n > 0 || crPending) ? static_cast<uint16_t>(n + 1) : 0;
            }
        }
        if (crPending) {
            // The second half of a CR LF pair split between two refills.
            if (*bufPos == kLf) {
                ++bufPos;
                ++userPos;
            }
            buf[n] = '\0';
            return static_cast<uint16_t>(n + 1);
        }
        // Copy the run of ordinary bytes that the read-ahead and the array
        // both have room for, looking at each byte once.
        unsigned char* p = bufPos;
        unsigned char* stop = p + (len - n < bufEnd - p ? len - n : bufEnd - p);
        while (p < stop && !EndsLine(*p)) buf[n++] = static_cast<char>(*p++);
        userPos += static_cast<int32_t>(p - bufPos);
        bufPos = p;
        if (p == stop) continue;
        // *p ends the line: consume it.
        unsigned char b = *bufPos++;
        ++userPos;
        if (b == kCr) {
            if (bufPos == bufEnd) {
                crPending = true;
                continue;
            }
            if (*bufPos == kLf) {
                ++bufPos;
                ++userPos;
            }
        }
        buf[n] = '\0';
        return static_cast<uint16_t>(n + 1);
    }
}

int16_t moFile::WriteChar(int ch) {
    if (MakeWriteRoom(*this) == -1) return -1;
    // A full buffer is written out lazily, when the next byte arrives.
    if (fill == bufSize && Flush() == -1) return -1;
    buffer[fill++] = static_cast<unsigned char>(ch);
    return 1;
}

int moFile::WriteBuf(const void* data, uint16_t count) {
    if (MakeWriteRoom(*this) == -1) return -1;
    const unsigned char* src = static_cast<const unsigned char*>(data);
    if (bufSize == 1) return WriteDirect(*this, src, count);

    if (static_cast<uint32_t>(fill) + count <= bufSize) {
        if (count > 0) std::memcpy(buffer + fill, src, count);
        fill = static_cast<uint16_t>(fill + count);
        if (fill == bufSize && Flush() == -1) return -1;
        return count;
    }

    // Top the buffer up and write it out.
    uint16_t take = static_cast<uint16_t>(bufSize - fill);
    if (take > 0) std::memcpy(buffer + fill, src, take);
    fill = bufSize;
    if (Flush() == -1) return -1;
    src += take;
    uint16_t rest = static_cast<uint16_t>(count - take);

    // Whole buffers' worth go to the file directly, in one write.
    uint16_t direct = static_cast<uint16_t>(rest - rest % bufSize);
    if (direct > 0 && WriteDirect(*this, src, direct) == -1) return -1;
    src += direct;
    rest = static_cast<uint16_t>(rest - direct);

    // What is left stays pending.
    if (rest > 0) std::memcpy(buffer, src, rest);
    fill = rest;
    return count;
}

int16_t moFile::CopyTo(int32_t count, moFile* target) {
    target->Flush();
    if (count <= 0) return 1;
    // The target's buffer becomes the transfer area: any read-ahead in it
    // is dropped first, so that a failure part-way never leaves the target
    // handing out bytes of this file as its own.
    if (MakeWriteRoom(*target) == -1) return 0;
    // Reading while output is pending would leave that output behind the
    // position it belongs at.
    if (fill > 0 && Flush() == -1) return 0;
    while (count > 0) {
        uint16_t chunk = count < target->bufSize ? static_cast<uint16_t>(count) : target->bufSize;
        int n = Read(target->buffer, chunk);
        if (n < 0) return 0;
        if (target->Write(target->buffer, static_cast<uint16_t>(n)) != n) return 0;
        if (n < chunk) break;
        count -= n;
    }
    return 1;
}
