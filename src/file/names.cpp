// Names under DOS rules: existence along a search list and unique files with
// a base-36 counter started from the time of day.
#include "file/names.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "file/moFile.h"
#include "platform/dos.h"

namespace {

constexpr char kCreateFailed[] = "can't create unique file";
constexpr char kDigits36[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Values that six base-36 digits can show: 36 to the sixth power.
constexpr uint32_t kCounterSpace = 2176782336u;
// Characters of the name part that a counter can reach: position 8 takes
// the last digit, positions 3 to 7 the higher ones.
constexpr int kNameChars = 8;
constexpr int kFirstCounterPos = 3;

bool Exists(const char* path) {
    return path && *path && dos::access(path, 0) == 0;
}

// The start range of the counter for a prefix of p characters: 36 to the
// power 8 - p, at most 36 to the sixth, and 36 when the prefix leaves no room.
uint32_t StartRange(size_t p) {
    if (p >= kNameChars) return 36;
    uint32_t m = 1;
    for (size_t n = kNameChars - p; n > 0 && m < kCounterSpace; --n) m *= 36;
    return m < kCounterSpace ? m : kCounterSpace;
}

// The candidate name: the directory, the name part and the suffix, with the
// counter's digits written into positions 3 to 8 of the name part. The
// directory, prefix and suffix texts must outlive it.
class Candidate {
  public:
    Candidate(const char* dir, const char* prefix, const char* suffix)
        : dirLen_(std::strlen(dir)),
          prefixLen_(prefix ? std::strlen(prefix) : 0),
          suffixLen_(suffix ? std::strlen(suffix) : 0),
          text_(new char[dirLen_ + (prefixLen_ > kNameChars ? prefixLen_ : kNameChars) +
                         suffixLen_ + 1]),
          dir_(dir),
          prefix_(prefix),
          suffix_(suffix) {
        Build(false);
    }

    size_t PrefixLen() const { return prefixLen_; }
    const char* Text() const { return text_.get(); }

    // D, the prefix, a fill of '0' up to 8 characters when `filled`, the suffix.
    void Build(bool filled) {
        char* p = text_.get();
        std::memcpy(p, dir_, dirLen_);
        p += dirLen_;
        if (prefixLen_) std::memcpy(p, prefix_, prefixLen_);
        p += prefixLen_;
        if (filled && prefixLen_ < kNameChars) {
            std::memset(p, '0', kNameChars - prefixLen_);
            p += kNameChars - prefixLen_;
        }
        if (suffixLen_) std::memcpy(p, suffix_, suffixLen_);
        p[suffixLen_] = '\0';
    }

    // Positions 3 to 8 back to '0'.
    void ZeroCounter() {
        for (int pos = kFirstCounterPos; pos <= kNameChars; ++pos) At(pos) = '0';
    }

    // Position 8 takes k mod 36; positions 7 down to 3 take the significant
    // base-36 digits of k / 36. Positions they do not reach keep their text.
    void Show(uint32_t k) {
        At(kNameChars) = kDigits36[k % 36];
        uint32_t q = k / 36;
        for (int pos = kNameChars - 1; q != 0 && pos >= kFirstCounterPos; --pos, q /= 36)
            At(pos) = kDigits36[q % 36];
    }

  private:
    // Position `pos` of the name part, counted from 1.
    char& At(int pos) { return text_[dirLen_ + static_cast<size_t>(pos) - 1]; }

    size_t dirLen_;
    size_t prefixLen_;
    size_t suffixLen_;
    std::unique_ptr<char[]> text_;
    const char* dir_;
    const char* prefix_;
    const char* suffix_;
};

// The DOS library's random generator gets its seed, the time of day, when
// the first unique name is made: a program that never makes one spends
// nothing on it.
void SeedOnce() {
    static bool seeded = false;
    if (seeded) return;
    seeded = true;
    dos::srand(static_cast<unsigned>(dos::time()));
}

enum class Creation { kCreated, kTaken, kFailed };

// Creates the file exclusively, read-write, deny-write; a file that came into
// being after the existence test is another program's and counts as taken.
Creation CreateExclusive(const char* path) {
    int h = dos::sopen(path, dos::kOpenCreate | dos::kOpenExcl | dos::kOpenRdWr | dos::kOpenBinary,
                       dos::kShareDenyWr, dos::kPermRW);
    if (h == -1) {
        if (errno == EEXIST || dos::doserrno == dos::kDosErrFileExists) return Creation::kTaken;
        return Creation::kFailed;
    }
    dos::close(h);
    return Creation::kCreated;
}

// Tries the candidate as it stands: true when the search is over (`result`
// is set, also after a reported failure), false when the name is taken and
// the next one is to be tried.
bool TryCandidate(const Candidate& c, moPath* const* list, moPath& result) {
    if (FileExists(c.Text(), list)) return false;
    Creation r = CreateExclusive(c.Text());
    if (r == Creation::kTaken) return false;
    result = moPath(c.Text(), kMoPathAsNamed);
    if (r == Creation::kFailed) ReportNameError(kCreateFailed, result.full);
    return true;
}

// The directory text as the caller gave it, ending with a separator, for a
// directory that does not resolve.
std::unique_ptr<char[]> DirAsGiven(const char* dir) {
    size_t len = std::strlen(dir);
    bool addSep = len > 0 && !dos::is_sep(dir[len - 1]);
    std::unique_ptr<char[]> text(new char[len + (addSep ? 2 : 1)]);
    std::memcpy(text.get(), dir, len);
    if (addSep) text[len++] = dos::sep();
    text[len] = '\0';
    return text;
}

// A directory that does not resolve has no place for the file: the first
// candidate, as the directory text names it, is reported as one that could
// not be created, and nothing is created anywhere (the system, which may
// resolve such a text otherwise, never sees it). The result names no file.
moPath RefuseUnresolved(const Candidate& c) {
    ReportNameError(kCreateFailed, c.Text());
    return moPath(c.Text(), kMoPathAsNamed);
}

}  // namespace

int16_t FileExists(const char* text, moPath* const* list) {
    // An empty name exists nowhere, also not as a directory of the list.
    if (!text || !*text) return 0;
    if (Exists(text)) return 1;
    if (!list) return 0;
    moPath path(text, kMoPathAsNamed);
    const char* name = path.GetName();
    for (moPath* const* entry = list; *entry; ++entry) {
        moPath joined((*entry)->GetDir(), name);
        if (Exists(joined.full)) return 1;
    }
    return 0;
}

moPath MakeUniqueFile(const char* dir, const char* prefix, const char* suffix, int16_t numbered,
                      moPath* const* list) {
    SeedOnce();
    moPath where(dir, kMoPathIsDir);
    const bool unresolved = dir && *dir && where.fullLen == 0;
    std::unique_ptr<char[]> given = unresolved ? DirAsGiven(dir) : nullptr;
    Candidate c(unresolved ? given.get() : where.GetDir(), prefix, suffix);
    size_t p = c.PrefixLen();
    if (p >= kNameChars) numbered = 0;

    moPath result;
    if (p != 0 && !numbered) {
        if (unresolved) return RefuseUnresolved(c);
        if (TryCandidate(c, list, result)) return result;
    }

    c.Build(true);
    uint32_t m = StartRange(p);
    uint32_t t = static_cast<uint32_t>(dos::time());
    uint32_t limit = t % kCounterSpace;

    for (uint32_t k = t % m;; ++k) {
        c.Show(k);
        if (unresolved) return RefuseUnresolved(c);
        if (TryCandidate(c, list, result)) return result;
        if (k + 1 >= kCounterSpace) break;
    }
    c.ZeroCounter();
    for (uint32_t k = 0;; ++k) {
        c.Show(k);
        if (TryCandidate(c, list, result)) return result;
        if (k + 1 >= limit) break;
    }
    return moPath();
}
