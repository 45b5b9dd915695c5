// The open that waits for a file another program holds (-w): short waits at
// first, so that a file held for a moment costs a moment, growing to a
// second, so that a long hold costs few tries. The random part of each wait
// keeps runs that meet on one file from trying in step; its generator has a
// seed of the process's own, so that the DOS library's srand is left alone.
#include "tool/heldopen.h"

#include "console/out.h"
#include "file/moFile.h"
#include "platform/dos.h"

namespace {

// SplitMix64: a small generator whose every seed gives a good sequence.
class Jitter {
  public:
    // A number from 0 to `bound` - 1; `bound` is not 0.
    uint32_t Below(uint32_t bound) {
        if (!seeded_) {
            state_ = dos::process_seed();
            seeded_ = true;
        }
        state_ += 0x9E3779B97F4A7C15u;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        z ^= z >> 31;
        return static_cast<uint32_t>(z % bound);
    }

  private:
    uint64_t state_ = 0;
    bool seeded_ = false;
};

Jitter jitter;

// True when the open failed only because another program holds the file.
bool HeldByAnotherProgram(const moFile& file) {
    return file.dosErrNo == dos::kDosErrSharingViolation ||
           file.dosErrNo == dos::kDosErrLockViolation;
}

// The wait of one step: from half the step to the whole step.
uint32_t WaitOfStep(uint32_t step) {
    const uint32_t fixed = step / 2;
    return fixed + jitter.Below(step - fixed + 1);
}

// The steps double up to the longest.
uint32_t NextStep(uint32_t step) {
    return step >= kLongestHeldStepMs / 2 ? kLongestHeldStepMs : step * 2;
}

}  // namespace

HeldOpen OpenWhileHeld(moFile& file, uint16_t oflag, uint16_t shflag, uint16_t pmode,
                       uint16_t seconds) {
    const uint32_t budget = uint32_t{seconds} * 1000;
    HeldOpen result{false, 0};
    for (uint32_t step = kFirstHeldStepMs;; step = NextStep(step)) {
        if (file.OpenQuietly(oflag, shflag, pmode)) {
            result.opened = true;
            return result;
        }
        if (result.waitedMs >= budget || !HeldByAnotherProgram(file)) return result;
        uint32_t wait = WaitOfStep(step);
        if (wait > budget - result.waitedMs) wait = budget - result.waitedMs;
        dos::delay(wait);
        result.waitedMs += wait;
    }
}

void ReportHeld(const moFile& file, const HeldOpen& open) {
    if (open.opened || !HeldByAnotherProgram(file)) return;
    if (open.waitedMs == 0)
        OutError("  (held by another program; -wSECONDS waits for it)\n");
    else
        OutError("  (held by another program for %lu s)\n",
                 static_cast<unsigned long>(open.WaitedSeconds()));
}
