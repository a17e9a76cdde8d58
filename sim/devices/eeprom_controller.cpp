#include "eeprom_controller.h"

#include "family_data.h"
#include "register_access.h"

namespace vsim {

namespace {

constexpr uint32_t kLines = EepromController::kRow | EepromController::kColumn | EepromController::kSense
    | EepromController::kErase | EepromController::kMass | EepromController::kProgram | EepromController::kStore;
constexpr uint32_t kReadLines = EepromController::kRow | EepromController::kColumn | EepromController::kSense;
constexpr unsigned kSectors = 4;
constexpr uint32_t kSectorStride = 4;  // address bits 3:2 select the sector

const char* kindName(EepromController::Kind kind)
{
    switch (kind) {
    case EepromController::Kind::Program: return "program";
    case EepromController::Kind::PageErase: return "page erase";
    case EepromController::Kind::BlockErase: return "block erase";
    case EepromController::Kind::MassErase: return "mass erase";
    }
    return "?";
}

}  // namespace

EepromController::EepromController(const EepromGeometry& geometry, TargetContext& context, std::function<bool()> clockOn)
    : geometry_(geometry)
    , context_(context)
    , clockOn_(std::move(clockOn))
    , main_(geometry.mainSize)
    , info_(geometry.generation == 1 ? geometry.mainSize / geometry.blockSize * geometry.infoPagesPerBlock * geometry.infoPageSize
                                     : geometry.infoPageSize)
{
}

const std::vector<EepromController::Sequence>& EepromController::sequences() const
{
    // Program: row and program, store, column pulse, then release column, program, row with store.
    static const std::vector<Sequence> first = {
        {Kind::Program, {kRow | kProgram, kRow | kProgram | kStore, kRow | kProgram | kStore | kColumn,
                         kRow | kProgram | kStore, kRow | kStore, 0}},
        {Kind::PageErase, {kRow | kErase, kRow | kErase | kStore, kRow | kStore, 0}},
        {Kind::BlockErase, {kRow | kErase | kMass, kRow | kErase | kMass | kStore, kRow | kMass | kStore, 0}},
    };
    static const std::vector<Sequence> second = {
        first[0],
        first[1],
        {Kind::MassErase, first[2].lines},
    };
    return geometry_.generation == 1 ? first : second;
}

uint32_t EepromController::mainOffset(uint32_t address) const
{
    return address & (geometry_.mainSize - 1) & ~3u;
}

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
        case FAMILY_EEPROM_CMD: word = command_; break;
        case FAMILY_EEPROM_ADR: word = address_; break;
        case FAMILY_EEPROM_DI: word = dataIn_; break;
        case FAMILY_EEPROM_DO:
            if (sensing_ && ++senseReads_ > kSenseSettleReads) {
                const bool info = (command_ & kInfo) != 0;
                dataOut_ = info ? info_.word(infoOffset(address_)) : main_.word(mainOffset(address_));
            }
            word = dataOut_;
            break;
        case FAMILY_EEPROM_KEY: word = key_; break;
        case FAMILY_EEPROM_CTRL: word = status_; break;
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
    case FAMILY_EEPROM_CMD: writeCommand(value); break;
    case FAMILY_EEPROM_ADR: address_ = value; break;
    case FAMILY_EEPROM_DI: dataIn_ = value; break;
    case FAMILY_EEPROM_KEY: key_ = value; break;
    case FAMILY_EEPROM_CTRL: status_ = value; break;
    default: break;
    }
    return true;
}

void EepromController::reset()
{
    command_ = address_ = dataIn_ = dataOut_ = key_ = status_ = 0;
    running_ = nullptr;
    broken_ = sensing_ = false;
}

void EepromController::writeCommand(uint32_t value)
{
    if (key_ != FAMILY_EEPROM_UNLOCK_KEY) {
        reject("command " + hex32(value) + " ignored: controller locked");
        return;
    }
    command_ = value;
    const uint32_t lines = value & kLines;
    const bool info = (value & kInfo) != 0;
    if (broken_) {
        broken_ = lines != 0;
        return;
    }
    if (lines != 0 && (value & kOn) == 0) {
        reject("command " + hex32(value) + ": lines driven with the controller off");
        return;
    }
    if (sensing_) {
        if (lines == 0)
            sensing_ = false;
        else if (lines != kReadLines)
            reject("command " + hex32(value) + " during a read");
        return;
    }
    const Step step{context_.nowUs(), value};
    if (running_ == nullptr) {
        if (lines == 0)
            return;
        if (lines == kReadLines) {
            sensing_ = true;
            senseReads_ = 0;
            return;
        }
        for (const Sequence& sequence : sequences()) {
            if (sequence.lines.front() == lines) {
                running_ = &sequence;
                position_ = 1;
                current_ = Operation{sequence.kind, address_, info, {step}};
                return;
            }
        }
        reject("command " + hex32(value) + " starts no operation");
        return;
    }
    if (info != current_.info) {
        reject("information select changed during a " + std::string(kindName(current_.kind)));
        return;
    }
    if (lines == running_->lines[position_ - 1])
        return;
    if (lines != running_->lines[position_]) {
        reject("command " + hex32(value) + " out of order in a " + kindName(current_.kind));
        return;
    }
    current_.steps.push_back(step);
    if (++position_ == running_->lines.size())
        commit();
}

void EepromController::reject(const std::string& why)
{
    ++rejected_;
    context_.log("flash controller: " + why + "; nothing changed");
    running_ = nullptr;
    sensing_ = false;
    broken_ = (command_ & kLines) != 0;
}

void EepromController::eraseSectors(FlashArray& array, uint32_t offset, uint32_t length, uint32_t sector)
{
    array.eraseInterleaved(offset, length, kSectorStride, kSectors, sector);
}

void EepromController::commit()
{
    running_ = nullptr;
    current_.address = address_;
    FlashArray& array = current_.info ? info_ : main_;
    const uint32_t offset = current_.info ? infoOffset(address_) : mainOffset(address_);
    const uint32_t sector = (address_ / kSectorStride) % kSectors;
    uint32_t changedOffset = mainOffset(address_);
    uint32_t changedSize = 4;

    switch (current_.kind) {
    case Kind::Program:
        array.programWord(offset, dataIn_);
        break;
    case Kind::PageErase: {
        const uint32_t page = current_.info ? geometry_.infoPageSize : geometry_.pageSize;
        const uint32_t start = offset - offset % page;
        if (geometry_.generation == 1)
            array.erase(start, page);
        else
            eraseSectors(array, start, page, sector);
        changedOffset = mainOffset(address_) - mainOffset(address_) % geometry_.pageSize;
        changedSize = geometry_.pageSize;
        break;
    }
    case Kind::BlockErase: {
        const uint32_t start = mainOffset(address_) - mainOffset(address_) % geometry_.blockSize;
        main_.erase(start, geometry_.blockSize);
        if (current_.info) {
            const uint32_t perBlock = geometry_.infoPagesPerBlock * geometry_.infoPageSize;
            info_.erase(infoOffset(address_) - infoOffset(address_) % perBlock, perBlock);
        }
        changedOffset = start;
        changedSize = geometry_.blockSize;
        break;
    }
    case Kind::MassErase:
        eraseSectors(main_, 0, main_.size(), sector);
        if (current_.info)
            eraseSectors(info_, 0, info_.size(), sector);
        changedOffset = 0;
        changedSize = main_.size();
        break;
    }
    const bool mainTouched = !current_.info || current_.kind == Kind::BlockErase || current_.kind == Kind::MassErase;
    if (mainTouched)
        context_.memoryChanged(geometry_.flashBase + changedOffset, changedSize);
    if (current_.kind != Kind::Program) {
        context_.log(std::string("flash controller: ") + kindName(current_.kind) + (current_.info ? " (information)" : "")
                     + " at " + hex32(address_) + ", store phase "
                     + std::to_string(current_.steps[current_.steps.size() - 2].timeUs - current_.steps[1].timeUs) + " us");
    }
    last_ = current_;
    ++completed_;
}

}  // namespace vsim
