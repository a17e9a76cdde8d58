#include "kelmot_flash.h"

#include "kelmot_ecc.h"
#include "register_access.h"

namespace vsim {

namespace {

using K = KelmotFlash;
// Area and enable bits are left out: they are not steps, but writeControl() and pulseAllowed()
// check them.
constexpr uint32_t kLines = K::kRowSelect | K::kStrobe | K::kErase | K::kProgram | K::kStore;
constexpr uint32_t kWordsPerCheckByte = 4;  // one check byte for every 4 data bytes

std::vector<LineSequencer::Sequence> pulses()
{
    // Program pulse: row, program, store, strobe; then release strobe, program, store, row.
    // Erase pulse: row, erase, store; then release erase, store, row.
    return {{static_cast<int>(K::Kind::Program),
             {K::kRowSelect, K::kRowSelect | K::kProgram, K::kRowSelect | K::kProgram | K::kStore,
              K::kRowSelect | K::kProgram | K::kStore | K::kStrobe, K::kRowSelect | K::kProgram | K::kStore,
              K::kRowSelect | K::kStore, K::kRowSelect, 0}},
            {static_cast<int>(K::Kind::Erase),
             {K::kRowSelect, K::kRowSelect | K::kErase, K::kRowSelect | K::kErase | K::kStore,
              K::kRowSelect | K::kStore, K::kRowSelect, 0}}};
}

// Index of data register 0..3 (word 0 lowest address) for a register offset, or -1.
int dataIndex(uint32_t offset)
{
    // The registers run downward: offset 0x18 holds word 0 and 0x0C holds word 3.
    switch (offset) {
    case family::kKelmotFlashData0: return 0;
    case family::kKelmotFlashData1: return 1;
    case family::kKelmotFlashData2: return 2;
    case family::kKelmotFlashData3: return 3;
    default: return -1;
    }
}

}  // namespace

// view_ starts erased like both arrays, so no refresh is needed here. One check byte per data word
// makes check_ a quarter of the flash size.
KelmotFlash::KelmotFlash(uint32_t flashBase, uint32_t flashSize, TargetContext& context, Gates gates)
    : flashBase_(flashBase), context_(context), gates_(std::move(gates)), data_(flashSize),
      check_(flashSize / kWordsPerCheckByte), view_(flashSize, FlashArray::kErasedByte), lines_(pulses())
{}

std::vector<NvRegion> KelmotFlash::nvRegions() { return {{"flash", &data_.bytes()}, {"check", &check_.bytes()}}; }

// view_ is derived, so replaced array contents need a full rebuild.
void KelmotFlash::nvLoaded() { refreshView(0, data_.size()); }

bool KelmotFlash::read(uint32_t offset, unsigned bytes, uint32_t& value)
{
    uint32_t word = 0;
    if (gates_.clockOn()) {
        const uint32_t at = offset & ~3u;
        if (at == family::kKelmotFlashKey)
            word = key_;
        else if (at == family::kKelmotFlashControl)
            word = control_;
        else if (at == family::kKelmotFlashAddress)
            word = address_;
        else if (dataIndex(at) >= 0)
            word = data0to3_[dataIndex(at)];
        else if (at == family::kKelmotFlashCheck0)
            word = check0_;
        else if (at == family::kKelmotFlashCheck1)
            word = check1_;
    }
    value = laneOf(word, offset, bytes);
    return true;
}

bool KelmotFlash::write(uint32_t offset, unsigned bytes, uint32_t value)
{
    if (!gates_.clockOn()) {
        reject("write " + hex32(value) + " at +" + std::to_string(offset) + " ignored: clock off");
        return true;
    }
    // Dropped without a log line and, unlike the rejections around it, without aborting a running
    // pulse.
    if (bytes != 4)
        return true;
    // Accepted while locked, since this is the way to unlock.
    if (offset == family::kKelmotFlashKey) {
        key_ = value;
        return true;
    }
    if (key_ != family::kKelmotUnlockKey) {
        reject("write " + hex32(value) + " at +" + std::to_string(offset) + " ignored: controller locked");
        return true;
    }
    if (offset == family::kKelmotFlashControl)
        writeControl(value);
    else if (offset == family::kKelmotFlashAddress)
        address_ = value;
    else if (dataIndex(offset) >= 0)
        data0to3_[dataIndex(offset)] = value;
    else if (offset == family::kKelmotFlashCheck0)
        check0_ = value;
    else if (offset == family::kKelmotFlashCheck1)
        check1_ = value;
    return true;
}

void KelmotFlash::reset()
{
    // The arrays and view_ keep their contents; the cleared key locks the controller again.
    key_ = control_ = address_ = check0_ = check1_ = 0;
    for (uint32_t& d : data0to3_)
        d = 0;
    lines_.abort(0);
}

void KelmotFlash::writeControl(uint32_t value)
{
    // Stored before the checks: pulseAllowed() reads the enable bits from the write that ends the
    // pulse, so they must still be set when the last line is released.
    control_ = value;
    const uint32_t lines = value & kLines;
    const uint32_t area = value & (kDataArea | kCheckArea);
    // This applies to the final release as well, so the area bits must stay set until the pulse
    // has ended.
    if (lines_.running() && area != pulseArea_) {
        reject("area select changed during a pulse");
        return;
    }
    const bool starting = !lines_.running();
    switch (lines_.step(lines, context_.nowUs(), value)) {
    case LineSequencer::Outcome::Rejected: reject("control " + hex32(value) + " out of order"); break;
    case LineSequencer::Outcome::Advanced:
        if (starting)
            pulseArea_ = area;
        break;
    case LineSequencer::Outcome::Completed: {
        std::string why;
        if (pulseAllowed(why))
            commit(static_cast<Kind>(lines_.kind()));
        else
            reject("pulse without effect: " + why);
        break;
    }
    default: break;
    }
}

std::string KelmotFlash::shortProgramWait() const
{
    // Program steps: row, program, store, strobe on, strobe off, program off, store off, row off.
    static const std::vector<LineSequencer::Wait> kWaits = {{3, 4, kStrobeUs, "strobe"},
                                                            {1, 2, kProgramUs, "program before store"},
                                                            {2, 3, kStoreUs, "store before the strobe"},
                                                            {5, 6, kReleaseUs, "program off before store off"}};
    const std::string wait = lines_.firstShortWait(kWaits);
    return wait.empty() ? wait : wait + " too short";
}

bool KelmotFlash::pulseAllowed(std::string& why) const
{
    if ((control_ & (kEnableA | kEnableB)) != (kEnableA | kEnableB))
        why = "controller access bits 4 and 8 not set";
    else if (pulseArea_ != kDataArea && pulseArea_ != kCheckArea)
        why = "not exactly one of the data and check areas selected";
    else if (!gates_.writeAllowed())
        why = "flash write access not enabled";
    else if (lines_.kind() == static_cast<int>(Kind::Program))
        why = shortProgramWait();
    else if (lines_.kind() == static_cast<int>(Kind::Erase) && lines_.heldUs(2, 3) < kMinEraseStoreUs)
        why = "erase store phase of " + std::to_string(lines_.heldUs(2, 3)) + " us too short";
    return why.empty();
}

void KelmotFlash::commit(Kind kind)
{
    lastSteps_ = lines_.steps();
    ++completed_;
    // Wraps addresses beyond the array, which works for a power-of-two size.
    const uint32_t mask = data_.size() - 1;
    uint32_t changed = 0;
    uint32_t length = 0;
    if (pulseArea_ == kDataArea) {
        // address_ counts rows here and units in the check area, not bytes.
        const uint32_t row = (address_ * kRowBytes) & mask;
        if (kind == Kind::Program) {
            for (unsigned i = 0; i < 4; ++i)
                data_.programWord(row + 4 * i, data0to3_[i]);
            changed = row, length = kRowBytes;
        } else {
            // An erase ignores the position within the half and clears all of it; the check bytes
            // stay until they are erased by sector.
            changed = row & ~(kHalfBytes - 1), length = kHalfBytes;
            data_.erase(changed, length);
        }
    } else {
        const uint32_t unit = (address_ * kUnitBytes) & mask;
        if (kind == Kind::Program) {
            // Eight check bytes cover 32 data bytes. For the unit at 64 they are check bytes 16 to
            // 23, and with i = 5 the value comes from bits 8 to 15 of check1_.
            for (unsigned i = 0; i < 8; ++i)
                check_.programByte(unit / kWordsPerCheckByte + i,
                                   static_cast<uint8_t>((i < 4 ? check0_ : check1_) >> (8 * (i % 4))));
            changed = unit, length = kUnitBytes;
        } else {
            changed = unit & ~(kSectorBytes - 1), length = kSectorBytes;
            check_.erase(changed / kWordsPerCheckByte, length / kWordsPerCheckByte);
        }
    }
    if (kind == Kind::Erase)
        context_.log(pulseArea_ == kDataArea
                         ? "kelmot flash: data half erase at " + hex32(flashBase_ + changed)
                         : "kelmot flash: check area of the sector at " + hex32(flashBase_ + changed) + " erased");
    refreshView(changed, length);
}

void KelmotFlash::refreshView(uint32_t offset, uint32_t length)
{
    // Counts misfits where both data and check byte are programmed; other misfits are inverted
    // without a log line.
    unsigned wrong = 0;
    uint32_t firstWrong = 0;
    for (uint32_t at = offset; at < offset + length; at += 4) {
        const uint32_t word = data_.word(at);
        const uint8_t stored = check_.byte(at / kWordsPerCheckByte);
        // Blank words need their own case, as the computed check value also depends on the address
        // and need not be 0xFF.
        const bool erased = word == FlashArray::kErasedWord && stored == FlashArray::kErasedByte;
        const bool fits = erased || kelmotEcc(flashBase_ + at, word) == stored;
        // An uncorrectable word comes out of the read path inverted.
        const uint32_t seen = fits ? word : ~word;
        // A misfitting 0x12345678 goes into the view as 0xEDCBA987, and an erased word with a
        // misfitting check byte as zero.
        for (unsigned i = 0; i < 4; ++i)
            view_[at + i] = static_cast<uint8_t>(seen >> (8 * i));
        // A unit is written row by row: check values ahead of their data are not yet wrong.
        if (!fits && stored != FlashArray::kErasedByte && word != FlashArray::kErasedWord && wrong++ == 0)
            firstWrong = at;
    }
    if (wrong != 0)
        context_.log("kelmot flash: " + std::to_string(wrong) + " word(s) from " + hex32(flashBase_ + firstWrong) +
                     " have check values that do not fit; they read corrupted");
    context_.memoryChanged(flashBase_ + offset, length);
}

void KelmotFlash::reject(const std::string& why)
{
    context_.log("kelmot flash: " + why + "; nothing changed");
    // Drops the pulse in progress; commit() has not run for it, so nothing needs undoing.
    lines_.abort(control_ & kLines);
}

}  // namespace vsim
