/*
 * Simulates a flash controller that software drives by raising and dropping control lines in the
 * command register, one write per step. writeCommand() feeds the line levels and the virtual time
 * to a sequencer; when a sequence completes, pulseLongEnough() checks the recorded times and
 * commit() changes the main or information array. Address and data come from their registers at
 * completion, not at the start. A refused access goes through reject(), which counts and logs it
 * and aborts the sequence, while the bus still sees success.
 */
#include "eeprom_controller.h"

#include "register_access.h"

namespace vsim {

namespace {

// kOn and kInfo are left out: they are not steps of a sequence, and writeCommand() checks them on
// their own.
constexpr uint32_t kLines = EepromController::kRow | EepromController::kColumn | EepromController::kSense |
                            EepromController::kErase | EepromController::kMass | EepromController::kProgram |
                            EepromController::kStore;
constexpr uint32_t kReadLines = EepromController::kRow | EepromController::kColumn | EepromController::kSense;
constexpr unsigned kSectors = 4;
constexpr uint32_t kSectorStride = 4;  // address bits 3:2 select the sector

using Kind = EepromController::Kind;

// Lists the line levels an operation must pass through, in order; the closing 0 is the release
// that completes it. pulseLongEnough() and commit() index these steps by position, so adding or
// moving one means changing both.
std::vector<LineSequencer::Sequence> sequencesOf(int generation)
{
    using C = EepromController;
    // Program: row and program, store, column pulse, then release column, program, row with store.
    const std::vector<uint32_t> program = {C::kRow | C::kProgram,
                                           C::kRow | C::kProgram | C::kStore,
                                           C::kRow | C::kProgram | C::kStore | C::kColumn,
                                           C::kRow | C::kProgram | C::kStore,
                                           C::kRow | C::kStore,
                                           0};
    const std::vector<uint32_t> pageErase = {C::kRow | C::kErase, C::kRow | C::kErase | C::kStore, C::kRow | C::kStore,
                                             0};
    const std::vector<uint32_t> massErase = {C::kRow | C::kErase | C::kMass, C::kRow | C::kErase | C::kMass | C::kStore,
                                             C::kRow | C::kMass | C::kStore, 0};
    const Kind mass = generation == 1 ? Kind::BlockErase : Kind::MassErase;
    return {{static_cast<int>(Kind::Program), program},
            {static_cast<int>(Kind::PageErase), pageErase},
            {static_cast<int>(mass), massErase},
            {static_cast<int>(Kind::Read), {kReadLines, 0}}};
}

const char* kindName(EepromController::Kind kind)
{
    switch (kind) {
    case EepromController::Kind::Program: return "program";
    case EepromController::Kind::PageErase: return "page erase";
    case EepromController::Kind::BlockErase: return "block erase";
    case EepromController::Kind::MassErase: return "mass erase";
    case EepromController::Kind::Read: return "read";
    }
    return "?";
}

}  // namespace

// Generation 1 has information pages for each main block: a 0x20000-byte array of 0x10000-byte
// blocks with two 0x200-byte pages each gets 0x800 bytes. Other generations get a single page.
EepromController::EepromController(const EepromGeometry& geometry, TargetContext& context,
                                   std::function<bool()> clockOn)
    : geometry_(geometry), context_(context), clockOn_(std::move(clockOn)), main_(geometry.mainSize),
      info_(geometry.generation == 1
                ? geometry.mainSize / geometry.blockSize * geometry.infoPagesPerBlock * geometry.infoPageSize
                : geometry.infoPageSize),
      lines_(sequencesOf(geometry.generation))
{}

// The mask wraps addresses into the array and works only if mainSize is a power of two. With
// 0x20000 bytes, 0x08000106 becomes 0x104.
uint32_t EepromController::mainOffset(uint32_t address) const { return address & (geometry_.mainSize - 1) & ~3u; }

// In generation 1 the main block holding the address selects its information pages. With
// 0x10000-byte blocks and 0x400 information bytes per block, 0x10206 maps to 0x400 + 0x204 =
// 0x604, given at least two blocks.
uint32_t EepromController::infoOffset(uint32_t address) const
{
    const uint32_t blocks = info_.size() / (geometry_.infoPagesPerBlock * geometry_.infoPageSize);
    const uint32_t perBlock = geometry_.infoPagesPerBlock * geometry_.infoPageSize;
    const uint32_t block = geometry_.generation == 1 ? (address / geometry_.blockSize) % blocks : 0;
    return block * perBlock + (address % perBlock & ~3u);
}

bool EepromController::read(uint32_t offset, unsigned bytes, uint32_t& value)
{
    uint32_t word = 0;
    if (clockOn_()) {
        switch (offset & ~3u) {
        case family::kEepromCommand: word = command_; break;
        case family::kEepromAddress: word = address_; break;
        case family::kEepromDataIn: word = dataIn_; break;
        case family::kEepromDataOut:
            // The first kSenseSettleReads reads of a read operation return the old data word; only
            // later ones fetch from the array. The counter advances only while sensing, since &&
            // skips it otherwise.
            if (sensing() && ++senseReads_ > kSenseSettleReads) {
                const bool info = (command_ & kInfo) != 0;
                dataOut_ = info ? info_.word(infoOffset(address_)) : main_.word(mainOffset(address_));
            }
            word = dataOut_;
            break;
        case family::kEepromKey: word = key_; break;
        case family::kEepromStatus: word = status_; break;
        default: break;
        }
    }
    value = laneOf(word, offset, bytes);
    return true;
}

bool EepromController::write(uint32_t offset, unsigned bytes, uint32_t value)
{
    if (!clockOn_()) {
        reject("write " + hex32(value) + " at +" + std::to_string(offset) + " ignored: peripheral clock off");
        return true;
    }
    if (bytes != 4) {
        reject("write of " + std::to_string(bytes) + " bytes at +" + std::to_string(offset) + " ignored");
        return true;
    }
    switch (offset) {
    case family::kEepromCommand: writeCommand(value); break;
    case family::kEepromAddress: address_ = value; break;
    case family::kEepromDataIn: dataIn_ = value; break;
    case family::kEepromKey: key_ = value; break;
    case family::kEepromStatus: status_ = value; break;
    default: break;
    }
    return true;
}

// The arrays keep their contents, as do the counters and the last operation.
void EepromController::reset()
{
    command_ = address_ = dataIn_ = dataOut_ = key_ = status_ = 0;
    recoveryEndsUs_ = 0;
    lines_.abort(0);
}

bool EepromController::sensing() const { return lines_.running() && lines_.kind() == static_cast<int>(Kind::Read); }

void EepromController::writeCommand(uint32_t value)
{
    // The order of checks matters: a command refused for the key or the recovery time leaves
    // command_ as it was, so reject() aborts with the old line levels. Later refusals happen after
    // the store and use the new ones.
    if (key_ != family::kEepromUnlockKey) {
        reject("command " + hex32(value) + " ignored: controller locked");
        return;
    }
    if (context_.nowUs() < recoveryEndsUs_) {
        reject("command " + hex32(value) + " during the recovery after a program");
        return;
    }
    command_ = value;
    const uint32_t lines = value & kLines;
    const bool info = (value & kInfo) != 0;
    if (lines != 0 && (value & kOn) == 0) {
        reject("command " + hex32(value) + ": lines driven with the controller off");
        return;
    }
    // A release write with no lines driven may drop the information select; commit() uses the
    // value saved at the first step.
    if (lines_.running() && lines != 0 && info != operationInfo_) {
        reject("information select changed during an operation");
        return;
    }
    const bool starting = !lines_.running();
    switch (lines_.step(lines, context_.nowUs(), value)) {
    case LineSequencer::Outcome::Rejected: reject("command " + hex32(value) + " out of order"); break;
    case LineSequencer::Outcome::Completed: {
        const Kind kind = static_cast<Kind>(lines_.kind());
        std::string why;
        if (pulseLongEnough(kind, why))
            commit(kind);
        else
            reject(why);
        break;
    }
    case LineSequencer::Outcome::Advanced:
        if (starting) {
            operationInfo_ = info;
            senseReads_ = 0;
        }
        break;
    default: break;
    }
}

void EepromController::reject(const std::string& why)
{
    ++rejected_;
    context_.log("flash controller: " + why + "; nothing changed");
    lines_.abort(command_ & kLines);
}

// The why string must arrive empty, because an empty string is the success result. Programs are
// checked against four waits, erases only for the time between store on (step 1) and erase off
// (step 2), and reads always pass.
bool EepromController::pulseLongEnough(Kind kind, std::string& why) const
{
    // Steps of a program: row+program, store, column on, column off, program off, release; of an
    // erase: row+erase, store, erase off, ...
    static const std::vector<LineSequencer::Wait> kProgramWaits = {
        {2, 3, kProgramPulseUs, "program pulse"},
        {0, 1, kProgramRowUs, "row and program before store"},
        {1, 2, kProgramStoreUs, "store before the column"},
        {4, 5, kProgramReleaseUs, "program off before release"}};
    if (kind == Kind::Program) {
        const std::string wait = lines_.firstShortWait(kProgramWaits);
        if (!wait.empty())
            why = wait + " at " + hex32(address_) + " too short";
    } else if (kind != Kind::Read && lines_.heldUs(1, 2) < kMinEraseStoreUs)
        why = std::string(kindName(kind)) + " store phase of " + std::to_string(lines_.heldUs(1, 2)) + " us at " +
              hex32(address_) + " too short";
    return why.empty();
}

void EepromController::commit(Kind kind)
{
    if (kind == Kind::Read)
        return;
    const Operation current{kind, address_, operationInfo_, lines_.steps()};
    FlashArray& array = current.info ? info_ : main_;
    const uint32_t offset = current.info ? infoOffset(address_) : mainOffset(address_);
    const uint32_t sector = (address_ / kSectorStride) % kSectors;
    uint32_t changedOffset = mainOffset(address_);
    uint32_t changedSize = 4;

    switch (current.kind) {
    case Kind::Program: array.programWord(offset, dataIn_); break;
    case Kind::PageErase: {
        const uint32_t page = current.info ? geometry_.infoPageSize : geometry_.pageSize;
        const uint32_t start = offset - offset % page;
        // Generation 1 clears the page in one run; otherwise only the sector picked by address
        // bits 3:2 is passed on for erasing, so address 0x0C means sector 3.
        if (geometry_.generation == 1)
            array.erase(start, page);
        else
            array.eraseInterleaved(start, page, kSectorStride, kSectors, sector);
        changedOffset = mainOffset(address_) - mainOffset(address_) % geometry_.pageSize;
        changedSize = geometry_.pageSize;
        break;
    }
    case Kind::BlockErase: {
        // A block erase always clears the main block; the information select adds that block's
        // information pages instead of replacing the target.
        const uint32_t start = mainOffset(address_) - mainOffset(address_) % geometry_.blockSize;
        main_.erase(start, geometry_.blockSize);
        if (current.info) {
            const uint32_t perBlock = geometry_.infoPagesPerBlock * geometry_.infoPageSize;
            info_.erase(infoOffset(address_) - infoOffset(address_) % perBlock, perBlock);
        }
        changedOffset = start;
        changedSize = geometry_.blockSize;
        break;
    }
    case Kind::MassErase:
        main_.eraseInterleaved(0, main_.size(), kSectorStride, kSectors, sector);
        if (current.info)
            info_.eraseInterleaved(0, info_.size(), kSectorStride, kSectors, sector);
        changedOffset = 0;
        changedSize = main_.size();
        break;
    case Kind::Read:  // returned above: a read changes nothing
        return;
    }
    // The reported range is counted from flashBase in the main array, so a program or page erase
    // confined to the information array sends no notice.
    const bool mainTouched = !current.info || current.kind == Kind::BlockErase || current.kind == Kind::MassErase;
    if (mainTouched)
        context_.memoryChanged(geometry_.flashBase + changedOffset, changedSize);
    // An erase has four steps, so the logged store phase is step 2 minus step 1, from store on to
    // erase off. Programs are not logged here.
    if (current.kind != Kind::Program) {
        context_.log(std::string("flash controller: ") + kindName(current.kind) +
                     (current.info ? " (information)" : "") + " at " + hex32(address_) + ", store phase " +
                     std::to_string(current.steps[current.steps.size() - 2].timeUs - current.steps[1].timeUs) + " us");
    }
    // Counted from the release step; until the time is up writeCommand() refuses any command, even
    // one that drives no lines.
    if (current.kind == Kind::Program)
        recoveryEndsUs_ = current.steps.back().timeUs + kProgramRecoveryUs;
    last_ = current;
    ++completed_;
}

}  // namespace vsim
