// Concurrent runs on one event file: eight writers each run the program 200
// times with a time of their own while a reader keeps reading the header,
// opening the file as a DOS program would, with deny-write sharing. The
// sharing of the open keeps every header whole: the reader only ever sees
// the old header or one that a writer wrote, and a run that finds the file
// held by another process loses the sharing check, reports it and exits 1,
// changing nothing. Built for POSIX only (fork).
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_util.h"
#include "platform/dos.h"
#include "support/child.h"

namespace {

constexpr int kWriters = 8;
constexpr int kRunsEach = 200;

std::string Header(int hour, int minute) {
    return cli::EventBytes(hour, minute).substr(0, 7);
}

// Writer w's time: each writer has its own.
int HourOf(int w) {
    return 10 + w;
}
int MinuteOf(int w) {
    return 5 * w + 1;
}

// What a child process reports through its pipe: counts, then the text of
// the first thing that went wrong, if any.
struct Tally {
    int wins = 0;
    int losses = 0;
    int failures = 0;
    int busy = 0;  // the reader's opens refused while a writer held the file
    char first[512] = "";
};

void Note(Tally& t, const std::string& text) {
    if (t.first[0] == '\0') std::snprintf(t.first, sizeof t.first, "%s", text.c_str());
}

void Send(int fd, const Tally& t) {
    const char* p = reinterpret_cast<const char*>(&t);
    size_t left = sizeof t;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One writer: kRunsEach runs of the program with its own time.
Tally Writer(int w, const std::string& path) {
    Tally t;
    char value[24];
    std::snprintf(value, sizeof value, "%d:%02d", HourOf(w), MinuteOf(w));
    for (int i = 0; i < kRunsEach; ++i) {
        cli::Result r = cli::Tornavel({value, path});
        if (r.exitCode == 0 && Has(r.out, "changing @-event from ")) {
            ++t.wins;
        } else if (r.exitCode == 1 && r.out.empty() &&
                   Has(r.err, cli::OpenFailed(path, EACCES, std::strerror(EACCES)))) {
            ++t.losses;
        } else {
            ++t.failures;
            Note(t, "writer " + std::to_string(w) + " run " + std::to_string(i) + ": exit " +
                        std::to_string(r.exitCode) + "\nstdout: " + r.out + "\nstderr: " + r.err);
        }
    }
    return t;
}

// The reader: opens the file for reading with deny-write sharing, reads the
// header and closes it, again and again until `stop` is closed by the
// parent. Every header must be the old one or one of the writers'.
Tally Reader(const std::string& path, int stop) {
    std::set<std::string> allowed{Header(6, 0)};
    for (int w = 0; w < kWriters; ++w) allowed.insert(Header(HourOf(w), MinuteOf(w)));
    Tally t;
    for (;;) {
        pollfd p{stop, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) break;
        int h = dos::sopen(path.c_str(), dos::kOpenBinary, dos::kShareDenyWr, 0);
        if (h < 0) {
            if (errno == EACCES && dos::doserrno == dos::kDosErrSharingViolation) {
                ++t.busy;
            } else {
                ++t.failures;
                Note(t, std::string("reader: open failed: ") + std::strerror(errno));
            }
            continue;
        }
        char header[7];
        int n = dos::read(h, header, sizeof header);
        dos::close(h);
        if (n != 7 || allowed.count(std::string(header, 7)) == 0) {
            ++t.failures;
            std::string text = "reader: read " + std::to_string(n) + " bytes:";
            for (int i = 0; i < n && i < 7; ++i) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(header[i]));
                text += hex;
            }
            Note(t, text);
        } else {
            ++t.wins;  // a header read
        }
        // Leave the writers some room between two reads.
        ::usleep(200);
    }
    return t;
}

// A child that runs `body` and sends its tally back.
template <typename Body>
std::unique_ptr<ForkedChild> Spawn(Body body) {
    return std::make_unique<ForkedChild>([body](int report) {
        Send(report, body());
        return 0;
    });
}

TEST(PosixConcurrency, EightWritersAndAReaderNeverSeeABrokenHeader) {
    TempDir dir;
    const std::string path = dir.Write("event.fd", cli::EventBytes(6, 0));
    const std::string tail = cli::EventBytes(6, 0).substr(7);

    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    auto reader = Spawn([&] {
        ::close(stop[1]);
        return Reader(path, stop[0]);
    });
    ::close(stop[0]);
    ASSERT_TRUE(reader->started());

    std::vector<std::unique_ptr<ForkedChild>> writers;
    for (int w = 0; w < kWriters; ++w) {
        const int readerReport = reader->report();
        writers.push_back(Spawn([&, w, readerReport] {
            ::close(stop[1]);
            ::close(readerReport);
            return Writer(w, path);
        }));
        ASSERT_TRUE(writers.back()->started());
    }

    int wins = 0, losses = 0;
    for (int w = 0; w < kWriters; ++w) {
        Tally t;
        ASSERT_TRUE(writers[w]->Read(&t, sizeof t)) << "writer " << w << " did not report";
        writers[w]->Wait();
        EXPECT_EQ(t.failures, 0) << t.first;
        EXPECT_EQ(t.wins + t.losses + t.failures, kRunsEach);
        wins += t.wins;
        losses += t.losses;
    }
    ::close(stop[1]);
    Tally r;
    ASSERT_TRUE(reader->Read(&r, sizeof r)) << "the reader did not report";
    reader->Wait();
    EXPECT_EQ(r.failures, 0) << r.first;
    EXPECT_GT(r.wins, 0) << "the reader never read the header";
    EXPECT_GT(wins, 0) << "no run ever changed the file";
    RecordProperty("wins", wins);
    RecordProperty("losses", losses);
    RecordProperty("reads", r.wins);

    // The file holds the time of one writer and nothing else changed.
    std::string bytes = dir.Read("event.fd");
    ASSERT_EQ(bytes.size(), 7 + tail.size());
    bool oneOfThem = false;
    for (int w = 0; w < kWriters; ++w)
        oneOfThem |= bytes.substr(0, 7) == Header(HourOf(w), MinuteOf(w));
    EXPECT_TRUE(oneOfThem);
    EXPECT_EQ(bytes.substr(7), tail);
}

}  // namespace
