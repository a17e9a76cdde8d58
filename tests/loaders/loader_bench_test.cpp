// The loader bench: each loader image runs on its virtual target and is called through the
// call contract with raw debug-port accesses; the tests look at what the target holds then.
//
// Run by ctest once per image against a private vexlo-sim:
//   loader_bench --image <Name> --dir <folder of the ELFs> --log <vexlo-sim log> [gtest options]
#include "loader_cases.h"
#include "loader_session.h"
#include "models.h"
#include "kelmot_ecc.h"
#include "family_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <regex>

using namespace bench;

namespace {

std::string g_image, g_dir, g_log;

const ImageCase& thisCase()
{
    for (const ImageCase& c : imageCases())
        if (c.image == g_image)
            return c;
    throw std::runtime_error("unknown image " + g_image);
}

uint16_t hostCrc(const std::vector<uint8_t>& data)
{
    uint16_t crc = 0;
    for (uint8_t byte : data) {
        crc ^= static_cast<uint16_t>(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// The aligned little-endian words that hold data at address, bytes outside it zero, then the
// byte count as one more word: what both block checks run over.
std::vector<uint32_t> checkedWords(const std::vector<uint8_t>& data, uint32_t address)
{
    std::vector<uint8_t> lanes;
    if (!data.empty()) {
        lanes.assign(address % 4, 0);
        lanes.insert(lanes.end(), data.begin(), data.end());
        lanes.resize((lanes.size() + 3) / 4 * 4, 0);
    }
    std::vector<uint32_t> words;
    for (size_t i = 0; i < lanes.size(); i += 4)
        words.push_back(lanes[i] | lanes[i + 1] << 8 | lanes[i + 2] << 16 | static_cast<uint32_t>(lanes[i + 3]) << 24);
    words.push_back(static_cast<uint32_t>(data.size()));
    return words;
}

constexpr uint32_t kChecksum32Start = 0x811C9DC5, kPrime = 0x01000193;

// The block checksum of FlashChecksum32Entry: sum = (sum ^ word) * prime from the start value.
uint32_t hostChecksum32(const std::vector<uint8_t>& data, uint32_t address)
{
    uint32_t sum = kChecksum32Start;
    for (const uint32_t word : checkedWords(data, address))
        sum = (sum ^ word) * kPrime;
    return sum;
}

// FlashBlockCheckEntry's lanes: A as above from seed A, B = (b ^ rotate_right(word * key, 16)) *
// key from seed B with key = seed B | 1; B in the upper half.
uint64_t hostBlockCheck(const std::vector<uint8_t>& data, uint32_t address, uint32_t seedA, uint32_t seedB)
{
    uint32_t a = seedA, b = seedB;
    for (const uint32_t word : checkedWords(data, address)) {
        const uint32_t key = seedB | 1, keyed = word * key;
        a = (a ^ word) * kPrime;
        b = (b ^ ((keyed >> 16) | (keyed << 16))) * key;
    }
    return static_cast<uint64_t>(b) << 32 | a;
}

std::vector<uint8_t> pattern(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> out(n);
    for (auto& b : out)
        b = static_cast<uint8_t>(gen());
    return out;
}

std::vector<uint8_t> erased(size_t n) { return std::vector<uint8_t>(n, 0xFF); }

constexpr uint32_t kErasedWord = 0xFFFFFFFF;
constexpr uint32_t kPclk = FAMILY_RST_CLK_BASE + FAMILY_RST_CLK_PER_CLOCK;
constexpr uint32_t kFlashClock = 1u << 3;
constexpr uint32_t kLsiOn = 1u << 15, kHsiOn = 1u << 22;
// Boot area: the first 1352 bytes of information block 0.
constexpr uint32_t kBootAreaBytes = 1352;
// Factory trim words of the information page (sector 0).
constexpr uint32_t kTrimLsi = 0xF80, kTrimHsi = 0xF90, kTrimSupply = 0xFA0;

class LoaderBench : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(image_.load(g_dir + "/" + c_.image + ".elf"), "");
        ASSERT_EQ(dap_.open(), "");
        session_ = std::make_unique<LoaderSession>(dap_, image_);
        ASSERT_TRUE(session_->place());
        logAtStart_ = logLines().size();
    }
    // The controllers log every step they refuse; a loader must never cause one.
    void TearDown() override
    {
        const std::vector<std::string> lines = logLines();
        for (size_t i = logAtStart_; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].find("nothing changed"), std::string::npos) << lines[i];
    }

    uint32_t init(uint32_t flags, const std::vector<std::string>& args = {})
    {
        uint32_t result = 0xBAD;
        EXPECT_TRUE(session_->place());
        EXPECT_TRUE(session_->init(flags, args, result)) << "init did not reach FlashBreak";
        return result;
    }
    void write(uint32_t address, const std::vector<uint8_t>& data)
    {
        uint32_t result = 0xBAD;
        ASSERT_TRUE(session_->write(address, data, result));
        EXPECT_EQ(result, kResultOk);
    }
    void erasePage(uint32_t address)
    {
        uint32_t result = 0xBAD;
        ASSERT_TRUE(session_->eraseList({{address, model_.pageSize}}, result));
        EXPECT_EQ(result, kResultOk);
    }
    std::vector<uint8_t> bus(uint32_t address, uint32_t count)
    {
        std::vector<uint8_t> out;
        EXPECT_TRUE(dap_.readBytes(address, count, out));
        return out;
    }
    uint32_t page(unsigned k) const { return model_.flashBase + k * model_.pageSize; }
    uint32_t lastPage() const { return page(model_.flashSize / model_.pageSize - 1); }
    uint32_t backup(uint32_t reg) { return dap_.read32(c_.backupBase + reg); }
    // An information-block word read through the flash controller, the way the chip allows it.
    uint32_t infoWord(uint32_t address)
    {
        const uint32_t clocks = dap_.read32(kPclk);
        dap_.write32(kPclk, clocks | kFlashClock);
        const uint32_t reg = FAMILY_EEPROM_BASE;
        dap_.write32(reg + FAMILY_EEPROM_KEY, FAMILY_EEPROM_UNLOCK_KEY);
        const uint32_t waits = dap_.read32(reg + FAMILY_EEPROM_CMD) & FAMILY_EEPROM_CMD_WAITS;
        const uint32_t command = waits | FAMILY_EEPROM_CMD_ON | FAMILY_EEPROM_CMD_INFO;
        dap_.write32(reg + FAMILY_EEPROM_CMD, command);
        dap_.write32(reg + FAMILY_EEPROM_ADR, address);
        dap_.write32(reg + FAMILY_EEPROM_CMD,
                     command | FAMILY_EEPROM_CMD_ROW | FAMILY_EEPROM_CMD_COLUMN | FAMILY_EEPROM_CMD_SENSE);
        uint32_t word = 0;
        for (int i = 0; i < 4; ++i)
            word = dap_.read32(reg + FAMILY_EEPROM_DO);
        dap_.write32(reg + FAMILY_EEPROM_CMD, command);
        dap_.write32(reg + FAMILY_EEPROM_CMD, waits);
        dap_.write32(reg + FAMILY_EEPROM_KEY, 0);
        dap_.write32(kPclk, clocks);
        return word;
    }
    uint32_t info(uint32_t offset) const { return model_.flashBase + offset; }
    std::vector<std::string> logLines() const
    {
        std::ifstream in(g_log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    bool isKelmot() const { return c_.group == Group::Kelmot; }
    bool isBootArea() const { return c_.group == Group::BootArea; }

    const ImageCase& c_ = thisCase();
    const vsim::TargetModel& model_ = *vsim::findModel(c_.model);
    LoaderImage image_;
    RawDap dap_;
    std::unique_ptr<LoaderSession> session_;
    size_t logAtStart_ = 0;
};

TEST_F(LoaderBench, ImageCarriesTheFrameworkVersion)
{
    const std::vector<uint8_t> version = image_.objectBytes("frameworkVersion");
    ASSERT_EQ(version.size(), 2u);
    EXPECT_EQ(version[0] | version[1] << 8, 200);
    EXPECT_EQ(image_.has("FlashReadEntry"), !isKelmot());
    EXPECT_EQ(image_.has("__argc"), !isKelmot());
}

TEST_F(LoaderBench, InitWithoutEraseAllFlagKeepsFlashWhateverTheArguments)
{
    ASSERT_EQ(init(0), kResultOk);
    erasePage(page(0));
    const std::vector<uint8_t> data = pattern(64, 1);
    write(page(0), data);
    std::vector<std::vector<std::string>> argumentSets = {{}};
    if (!isKelmot())
        argumentSets.insert(argumentSets.end(),
                            {{"--erase_all"}, {"--bogus", "--ERASE_ALL"}, {"--info_memory", "--erase_all"}});
    if (isBootArea())
        argumentSets.push_back({"--erase_all", "--restore_boot"});
    const uint32_t bootWord = isBootArea() ? infoWord(0) : 0;
    for (const auto& args : argumentSets) {
        EXPECT_EQ(init(0, args), kResultOk);
        EXPECT_EQ(bus(page(0), 64), data) << "with " << args.size() << " arguments";
    }
    if (isBootArea()) {
        EXPECT_EQ(infoWord(0), bootWord) << "no boot restore without the erase-all flag";
    }
}

// block_size not 0: the entry erases the block and writes the buffer into it in one call.
TEST_F(LoaderBench, EraseWriteEntryErasesThenWrites)
{
    ASSERT_EQ(init(0), kResultOk);
    write(page(1), pattern(64, 20));
    const std::vector<uint8_t> data = pattern(64, 21);
    ASSERT_TRUE(dap_.writeBytes(session_->buffer(), data));
    FlashParams params;
    params.base_ptr = page(1);
    params.count = 64;
    params.buffer = session_->buffer();
    params.block_size = model_.pageSize;
    ASSERT_TRUE(session_->call("FlashEraseWriteEntry", params));
    EXPECT_EQ(params.count, kResultOk);
    EXPECT_EQ(bus(page(1), 64), data);
}

TEST_F(LoaderBench, InitWithEraseAllFlagErasesMainFlash)
{
    ASSERT_EQ(init(0), kResultOk);
    for (uint32_t at : {page(0), lastPage()}) {
        erasePage(at);
        write(at, pattern(32, at));
    }
    if (isKelmot()) {
        // FlashKelmot never erases during init.
        EXPECT_EQ(init(1), kResultOk);
        EXPECT_EQ(bus(page(0), 32), pattern(32, page(0)));
        return;
    }
    EXPECT_EQ(init(1), kResultEraseDone);
    EXPECT_EQ(bus(page(0), 32), erased(32));
    EXPECT_EQ(bus(lastPage(), 32), erased(32));
}

TEST_F(LoaderBench, ErasesExactlyOnePageWhateverTheBlockSize)
{
    ASSERT_EQ(init(0), kResultOk);
    uint32_t result = 0xBAD;
    ASSERT_TRUE(session_->eraseList({}, result));
    EXPECT_EQ(result, kResultOk);
    // A start inside the page (bits 3:2 set) erases the same page.
    for (uint32_t offset : {0u, 4u, 0x100u}) {
        erasePage(page(1));
        erasePage(page(2));
        write(page(1), pattern(48, 2));
        write(page(2), pattern(48, 3));
        ASSERT_TRUE(session_->eraseList({{page(1) + offset, 0x10000}}, result));
        EXPECT_EQ(result, kResultOk);
        EXPECT_EQ(bus(page(1), 48), erased(48)) << "offset " << offset;
        EXPECT_EQ(bus(page(2), 48), pattern(48, 3)) << "offset " << offset;
    }
}

TEST_F(LoaderBench, WritesWholeWordsAndNothingPastTheCount)
{
    ASSERT_EQ(init(0), kResultOk);
    erasePage(page(3));
    struct Case
    {
        uint32_t offset, count;
    };
    // FlashKelmot writes whole 32-byte units: a count of 16 at a unit start programs two rows,
    // the second one erased.
    const std::vector<Case> cases =
        isKelmot() ? std::vector<Case>{{0x000, 16}, {0x040, 8}, {0x100, 100}, {0x200, 32}}
                   : std::vector<Case>{{0x000, 4}, {0x010, 6}, {0x040, 64}, {0x104, 250}, {0x300, 1}};
    for (const Case& w : cases) {
        // Stale bytes in the buffer behind the data must not reach the flash.
        ASSERT_TRUE(dap_.writeBytes(session_->buffer(), pattern(256, 99)));
        const std::vector<uint8_t> data = pattern(w.count, w.offset);
        write(page(3) + w.offset, data);
        const uint32_t span = isKelmot() ? ((w.count + 31) & ~31u) + 32 : ((w.count + 3) & ~3u) + 8;
        std::vector<uint8_t> expected = data;
        expected.resize(span, 0xFF);
        EXPECT_EQ(bus(page(3) + w.offset, span), expected) << "offset " << w.offset << " count " << w.count;
    }
}

TEST_F(LoaderBench, ReadsThroughTheLoaderAtAnyAlignment)
{
    if (isKelmot())
        GTEST_SKIP() << "FlashKelmot has no read entry";
    ASSERT_EQ(init(0), kResultOk);
    erasePage(page(4));
    const std::vector<uint8_t> data = pattern(1500, 4);
    write(page(4), data);
    for (uint32_t skip : {0u, 1u, 3u}) {
        std::vector<uint8_t> back;
        ASSERT_TRUE(session_->read(page(4) + skip, 1500 - skip - 2, back));
        EXPECT_EQ(back, std::vector<uint8_t>(data.begin() + skip, data.end() - 2)) << "skip " << skip;
    }
}

TEST_F(LoaderBench, ChecksumsAreTheHostCrcs)
{
    ASSERT_EQ(init(0), kResultOk);
    erasePage(page(5));
    const std::vector<uint8_t> data = pattern(2600, 5);
    write(page(5), data);
    struct Range
    {
        uint32_t skip, count;
    };
    // Both checksums read whole words between byte-wise ends: every start offset in a word with
    // every short length (empty, inside one word, across one or two word boundaries) and a long
    // range, which the CRC-16 takes mostly a word per load.
    std::vector<Range> ranges = {{0, 2600}, {1, 1030}};
    for (uint32_t skip = 0; skip < 4; ++skip) {
        for (uint32_t count = 0; count <= 9; ++count)
            ranges.push_back({skip, count});
        ranges.push_back({skip, 2590 - skip * 3});
    }
    for (const Range r : ranges) {
        const std::vector<uint8_t> part(data.begin() + r.skip, data.begin() + r.skip + r.count);
        uint32_t crc = 0xBAD;
        ASSERT_TRUE(session_->checksum(page(5) + r.skip, r.count, crc));
        EXPECT_EQ(crc, hostCrc(part)) << "skip " << r.skip << " count " << r.count;
        ASSERT_TRUE(session_->checksum(page(5) + r.skip, r.count, crc, "FlashChecksum32Entry"));
        EXPECT_EQ(crc, hostChecksum32(part, page(5) + r.skip)) << "32-bit, skip " << r.skip << " count " << r.count;
        const uint32_t seedA = 0x9E3779B9u * (r.skip + 1) + r.count, seedB = 0x7F4A7C15u ^ (r.count << 8);
        uint64_t lanes = 0;
        ASSERT_TRUE(session_->blockCheck(page(5) + r.skip, r.count, seedA, seedB, lanes));
        EXPECT_EQ(lanes, hostBlockCheck(part, page(5) + r.skip, seedA, seedB))
            << "block check, skip " << r.skip << " count " << r.count;
    }
}

// XORing the generator polynomial (x^16 + x^12 + x^5 + 1: bytes 01 10 21) into the data
// leaves every CRC-16/XMODEM of the same length unchanged; the 32-bit checksum must see it, and
// also two swapped words and a word moved, which a plain sum of the words would not.
TEST_F(LoaderBench, Checksum32SeesChangesThatCrc16OrASumMiss)
{
    ASSERT_EQ(init(0), kResultOk);
    const std::vector<uint8_t> data = pattern(1024, 6);
    std::vector<uint8_t> generatorXor = data;
    const uint8_t generator[] = {0x01, 0x10, 0x21};
    for (size_t i = 0; i < sizeof generator; ++i)
        generatorXor[500 + i] ^= generator[i];
    ASSERT_EQ(hostCrc(generatorXor), hostCrc(data));
    std::vector<uint8_t> swapped = data;
    std::swap_ranges(swapped.begin() + 64, swapped.begin() + 68, swapped.begin() + 64 + 4 * 32);
    std::vector<uint8_t> moved = data;
    std::rotate(moved.begin() + 800, moved.begin() + 804, moved.begin() + 900);

    uint32_t original = 0;
    erasePage(page(6));
    write(page(6), data);
    ASSERT_TRUE(session_->checksum(page(6), 1024, original, "FlashChecksum32Entry"));
    EXPECT_EQ(original, hostChecksum32(data, page(6)));
    for (const auto& changed : {generatorXor, swapped, moved}) {
        ASSERT_NE(changed, data);
        uint32_t crc16 = 0, sum = 0;
        erasePage(page(6));
        write(page(6), changed);
        ASSERT_TRUE(session_->checksum(page(6), 1024, crc16));
        ASSERT_TRUE(session_->checksum(page(6), 1024, sum, "FlashChecksum32Entry"));
        EXPECT_EQ(crc16, hostCrc(changed));
        EXPECT_EQ(sum, hostChecksum32(changed, page(6)));
        EXPECT_NE(sum, original);
    }
}

// Two words changed so that the 32-bit checksum stays equal: the first word at will, the next
// one undoing its effect on the sum (sum ^ next is what the step after takes). The block check
// sees it in lane B, and with other seeds the lanes of one block differ.
TEST_F(LoaderBench, BlockCheckSeesWhatTheChecksum32Misses)
{
    ASSERT_EQ(init(0), kResultOk);
    const std::vector<uint8_t> data = pattern(1024, 7);
    const std::vector<uint32_t> words = checkedWords(data, page(6));
    uint32_t before = kChecksum32Start;
    for (size_t i = 0; i < 40; ++i)
        before = (before ^ words[i]) * kPrime;
    const uint32_t changedWord = words[40] ^ 0x00010000u;
    const uint32_t sumOriginal = (before ^ words[40]) * kPrime, sumChanged = (before ^ changedWord) * kPrime;
    const uint32_t fixedWord = words[41] ^ sumOriginal ^ sumChanged;
    std::vector<uint8_t> collided = data;
    for (int b = 0; b < 4; ++b) {
        collided[40 * 4 + b] = static_cast<uint8_t>(changedWord >> (8 * b));
        collided[41 * 4 + b] = static_cast<uint8_t>(fixedWord >> (8 * b));
    }
    ASSERT_NE(collided, data);
    ASSERT_EQ(hostChecksum32(collided, page(6)), hostChecksum32(data, page(6)));

    const uint32_t seedA = 0x2545F491u, seedB = 0x6C078965u;
    uint64_t original = 0, changed = 0, otherSeeds = 0;
    erasePage(page(6));
    write(page(6), data);
    ASSERT_TRUE(session_->blockCheck(page(6), 1024, seedA, seedB, original));
    ASSERT_TRUE(session_->blockCheck(page(6), 1024, seedB, seedA, otherSeeds));
    EXPECT_EQ(original, hostBlockCheck(data, page(6), seedA, seedB));
    EXPECT_NE(otherSeeds, original);
    erasePage(page(6));
    write(page(6), collided);
    uint32_t sum = 0;
    ASSERT_TRUE(session_->checksum(page(6), 1024, sum, "FlashChecksum32Entry"));
    EXPECT_EQ(sum, hostChecksum32(data, page(6)));
    ASSERT_TRUE(session_->blockCheck(page(6), 1024, seedA, seedB, changed));
    EXPECT_EQ(changed, hostBlockCheck(collided, page(6), seedA, seedB));
    EXPECT_NE(changed, original);
}

TEST_F(LoaderBench, ClocksAndTrimsAfterInitAndSignoff)
{
    if (isKelmot())
        GTEST_SKIP() << "FlashKelmot keeps the clock tree as it is";
    // Preset the fields init must set: supply trim 5, trim bits 13:12 = 3, LSI on.
    dap_.write32(kPclk, c_.pclkReset | c_.pclkAfter);
    const uint32_t presetTrims = (3u << 12) | (5u << 8);
    dap_.write32(c_.backupBase + FAMILY_BKP_REG_14, presetTrims);
    uint32_t supply = 0, hsi = 32, lsi = 16;
    if (c_.factoryTrims) {
        supply = infoWord(info(kTrimSupply)) & 7;
        hsi = infoWord(info(kTrimHsi)) & 0x3F;
        lsi = infoWord(info(kTrimLsi)) & 0x1F;
    }
    ASSERT_EQ(init(0), kResultOk);
    EXPECT_EQ(dap_.read32(kPclk), c_.pclkReset | c_.pclkAfter);
    const uint32_t reg14 = backup(FAMILY_BKP_REG_14), reg15 = backup(FAMILY_BKP_REG_15);
    EXPECT_EQ((reg14 >> 8) & 7, supply);
    EXPECT_EQ((reg14 >> 12) & 3, c_.clearsTrim1312 ? 0u : 3u);
    EXPECT_EQ((reg15 >> 24) & 0x3F, hsi);
    EXPECT_EQ((reg15 >> 16) & 0x1F, lsi);
    EXPECT_EQ(reg15 & kLsiOn, 0u);
    EXPECT_NE(reg15 & kHsiOn, 0u);

    uint32_t result = 0xBAD;
    ASSERT_TRUE(session_->signoff(result));
    EXPECT_EQ(result, kResultOk);
    EXPECT_EQ(dap_.read32(kPclk) & c_.pclkAfter, 0u);
    EXPECT_NE(backup(FAMILY_BKP_REG_15) & kLsiOn, 0u);
}

TEST_F(LoaderBench, RegulatorFieldEndsClearedFromAnyStart)
{
    if (isKelmot())
        GTEST_SKIP() << "FlashKelmot has no regulator field";
    for (uint32_t field : {0u, 27u, 54u, 5u, 63u}) {
        ASSERT_TRUE(session_->place());
        dap_.write32(kPclk, c_.pclkReset | c_.pclkAfter);
        dap_.write32(c_.backupBase + FAMILY_BKP_REG_14, field);
        ASSERT_EQ(init(0), kResultOk);
        EXPECT_EQ(backup(FAMILY_BKP_REG_14) & 0x3F, 0u) << "from " << field;
    }
}

TEST_F(LoaderBench, SignoffLocksTheController)
{
    ASSERT_EQ(init(0), kResultOk);
    uint32_t result = 0xBAD;
    ASSERT_TRUE(session_->signoff(result));
    EXPECT_EQ(result, kResultOk);
    if (isKelmot()) {
        EXPECT_EQ(dap_.read32(FAMILY_KELMOT_FLASH_BASE + FAMILY_KELMOT_FLASH_KEY), 0u);
        for (uint32_t reg = FAMILY_KELMOT_FLASH_ADR; reg <= FAMILY_KELMOT_FLASH_CHECK1; reg += 4)
            EXPECT_EQ(dap_.read32(FAMILY_KELMOT_FLASH_BASE + reg), 0u) << "register +" << reg;
    } else {
        dap_.write32(kPclk, dap_.read32(kPclk) | kFlashClock);
        EXPECT_EQ(dap_.read32(FAMILY_EEPROM_BASE + FAMILY_EEPROM_KEY), 0u);
        EXPECT_EQ(dap_.read32(FAMILY_EEPROM_BASE + FAMILY_EEPROM_CMD) & FAMILY_EEPROM_CMD_ON, 0u);
    }
}

// Every call stays inside the image's stack: a painted stack keeps paint at its bottom.
TEST_F(LoaderBench, CallsStayInsideTheStack)
{
    const uint32_t base = image_.at("CSTACK$$Base"), limit = image_.at("CSTACK$$Limit");
    ASSERT_TRUE(dap_.writeBytes(base, std::vector<uint8_t>(limit - base, 0xA5)));
    uint32_t result = 0;
    ASSERT_TRUE(session_->init(0, {}, result));
    erasePage(page(1));
    write(page(1), pattern(1000, 30));
    uint32_t crc = 0;
    ASSERT_TRUE(session_->checksum(page(1) + 1, 999, crc));
    uint64_t lanes = 0;
    ASSERT_TRUE(session_->blockCheck(page(1) + 1, 999, 1, 2, lanes));
    if (!isKelmot()) {
        std::vector<uint8_t> back;
        ASSERT_TRUE(session_->read(page(1) + 3, 600, back));
    }
    ASSERT_TRUE(session_->signoff(result));
    const std::vector<uint8_t> stack = bus(base, limit - base);
    const auto untouched =
        std::find_if(stack.begin(), stack.end(), [](uint8_t b) { return b != 0xA5; }) - stack.begin();
    EXPECT_GE(untouched, 16) << "deepest call leaves " << untouched << " of " << stack.size() << " stack bytes";
}

// The checksum entry builds its CRC table in the loader's own area: it must write nothing but
// the table, leave every byte of the host's buffer as the host put it, and leave the RAM behind
// the vector table (the user's, up to 0x20000400) alone.
TEST_F(LoaderBench, ChecksumWritesOnlyItsTable)
{
    ASSERT_EQ(init(0), kResultOk);
    const std::vector<uint8_t> data = pattern(4000, 31);
    erasePage(page(2));
    write(page(2), data);
    const uint32_t buffer = image_.at("FlashBufferStart"), bufferEnd = image_.at("FlashBufferEnd");
    const uint32_t table = image_.at("crc16_table"), tableEnd = table + image_.symbols.at("crc16_table").size;
    constexpr uint32_t kVectorsEnd = 0x20000020, kLowRamEnd = 0x20000400, kPaintAfter = 64;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> painted = {
        {buffer, pattern(bufferEnd - buffer, 32)}, {kVectorsEnd, pattern(kLowRamEnd - kVectorsEnd, 33)}};
    // Where the buffer does not follow the table (below the stack), the stack's bottom does.
    if (tableEnd != buffer)
        painted.push_back({tableEnd, pattern(kPaintAfter, 34)});
    EXPECT_TRUE(table >= image_.segments.at(1).first && tableEnd <= image_.at("CSTACK$$Limit"))
        << "the table lies outside the loader's area";
    for (const auto& [address, bytes] : painted)
        ASSERT_TRUE(dap_.writeBytes(address, bytes));
    uint32_t crc = 0;
    ASSERT_TRUE(session_->checksum(page(2) + 1, 3998, crc));
    EXPECT_EQ(crc, hostCrc(std::vector<uint8_t>(data.begin() + 1, data.end() - 1)));
    for (const auto& [address, bytes] : painted)
        EXPECT_EQ(bus(address, static_cast<uint32_t>(bytes.size())), bytes) << std::hex << address;
}

// The bank an information option selects, and which information words it may never touch.
TEST_F(LoaderBench, InformationOptionsProtectWhatTheyMust)
{
    // Word 0 is all zeros: programmed over anything it would show.
    const std::vector<uint32_t> values = {0x00000000, 0x5A5A1111, 0x3C3C2222, 0x0F0F3333};
    std::vector<uint8_t> words;
    for (uint32_t v : values)
        for (int b = 0; b < 4; ++b)
            words.push_back(static_cast<uint8_t>(v >> (8 * b)));
    auto word = [&](unsigned i) { return values[i]; };
    switch (c_.info) {
    case InfoRule::None: GTEST_SKIP() << "no information options";
    case InfoRule::NoBootBlock: {
        // Bank 11: block 0 (the boot area) is neither programmed nor erased.
        const uint32_t bootWord = infoWord(0);
        EXPECT_EQ(init(1, {"--info_memory"}), kResultEraseDone);
        EXPECT_EQ(infoWord(0x8000), kErasedWord);
        write(0x0000, words);
        write(0x8000, words);
        EXPECT_EQ(infoWord(0), bootWord);
        EXPECT_EQ(infoWord(0x8000), word(0));
        EXPECT_EQ(infoWord(0x800C), word(3));
        break;
    }
    case InfoRule::NoSector0: {
        EXPECT_EQ(init(1, {"--info_memory_factory"}), kResultEraseDone);
        write(info(0x100), words);
        EXPECT_EQ(infoWord(info(0x100)), word(0)) << "the factory option reaches sector 0";
        // Bank 3: sectors 1 to 3 are erased and programmed, sector 0 stays.
        EXPECT_EQ(init(1, {"--info_memory"}), kResultEraseDone);
        EXPECT_EQ(infoWord(info(0x100)), word(0));
        EXPECT_EQ(infoWord(info(0x104)), kErasedWord);
        write(info(0x200), words);
        EXPECT_EQ(infoWord(info(0x200)), kErasedWord);
        EXPECT_EQ(infoWord(info(0x204)), word(1));
        EXPECT_EQ(infoWord(info(0x20C)), word(3));
        break;
    }
    case InfoRule::Protected: {
        const uint32_t trims[] = {infoWord(info(kTrimLsi)), infoWord(info(kTrimHsi)), infoWord(info(kTrimSupply))};
        const uint32_t sector0 = infoWord(info(0x100));
        EXPECT_EQ(init(1, {"--info_memory"}), kResultEraseDone);
        write(info(kTrimHsi), words);
        write(info(0x100), words);
        EXPECT_EQ(infoWord(info(0x100)), sector0) << "sector 0 is never programmed";
        EXPECT_EQ(infoWord(info(kTrimLsi)), trims[0]);
        EXPECT_EQ(infoWord(info(kTrimHsi)), trims[1]);
        EXPECT_EQ(infoWord(info(kTrimSupply)), trims[2]);
        EXPECT_EQ(infoWord(info(kTrimHsi + 4)), word(1)) << "offset 0xF94 lies in sector 1";
        EXPECT_EQ(infoWord(info(0x108)), word(2));
        break;
    }
    case InfoRule::WholeBlock: {
        EXPECT_EQ(init(1, {"--info_memory"}), kResultEraseDone);
        write(info(0x100), words);
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(infoWord(info(0x100 + 4 * i)), word(i)) << "sector " << i;
        break;
    }
    }
    // An information bank leaves main flash alone, also with the erase-all flag.
    ASSERT_EQ(init(0), kResultOk);
    erasePage(page(6));
    write(page(6), words);
    const char* option = c_.info == InfoRule::NoBootBlock ? "--info_memory_boot" : "--info_memory";
    EXPECT_EQ(init(1, {option}), kResultEraseDone);
    EXPECT_EQ(bus(page(6), 16), words);
}

TEST_F(LoaderBench, EraseAllKeepsTheProtectedInformation)
{
    switch (c_.info) {
    case InfoRule::None: GTEST_SKIP() << "no information options";
    case InfoRule::NoBootBlock: {
        // Without the boot option the boot area survives, with it it goes; then it comes back.
        const std::vector<uint8_t> boot = image_.objectBytes("Bootloader");
        ASSERT_EQ(boot.size(), kBootAreaBytes);
        auto bootWord = [&](uint32_t at) {
            return boot[at] | boot[at + 1] << 8 | boot[at + 2] << 16 | static_cast<uint32_t>(boot[at + 3]) << 24;
        };
        EXPECT_EQ(init(1, {"--info_memory_boot", "--erase_all"}), kResultEraseDone);
        EXPECT_EQ(infoWord(0), kErasedWord);
        EXPECT_EQ(init(1, {"--erase_all", "--restore_boot"}), kResultEraseDone);
        for (uint32_t at = 0; at < kBootAreaBytes; at += 4)
            ASSERT_EQ(infoWord(at), bootWord(at)) << "boot area at " << at;
        ASSERT_EQ(init(0, {"--info_memory_boot"}), kResultOk);
        write(0x8000, pattern(8, 8));
        EXPECT_EQ(init(1, {"--erase_all"}), kResultEraseDone);
        EXPECT_EQ(infoWord(0), bootWord(0));
        EXPECT_EQ(infoWord(kBootAreaBytes - 4), bootWord(kBootAreaBytes - 4));
        EXPECT_EQ(infoWord(0x8000), kErasedWord);
        break;
    }
    case InfoRule::NoSector0: {
        ASSERT_EQ(init(0, {"--info_memory_factory"}), kResultOk);
        write(info(0x300), pattern(16, 9));
        EXPECT_EQ(init(1, {"--erase_all"}), kResultEraseDone);
        EXPECT_NE(infoWord(info(0x300)), kErasedWord) << "code 12 keeps sector 0";
        EXPECT_EQ(infoWord(info(0x304)), kErasedWord);
        EXPECT_EQ(init(1, {"--info_memory_factory", "--erase_all"}), kResultEraseDone);
        EXPECT_EQ(infoWord(info(0x300)), kErasedWord) << "code 2 erases everything";
        break;
    }
    case InfoRule::Protected: {
        const uint32_t trim = infoWord(info(kTrimHsi));
        ASSERT_EQ(init(0, {"--info_memory"}), kResultOk);
        write(info(0x300), pattern(16, 9));
        EXPECT_EQ(init(1, {"--info_memory", "--erase_all"}), kResultEraseDone);
        EXPECT_EQ(infoWord(info(kTrimHsi)), trim);
        EXPECT_EQ(infoWord(info(0x304)), kErasedWord);
        break;
    }
    case InfoRule::WholeBlock: {
        ASSERT_EQ(init(0, {"--info_memory"}), kResultOk);
        write(info(0x300), pattern(16, 9));
        EXPECT_EQ(init(1, {"--erase_all"}), kResultEraseDone);
        EXPECT_EQ(infoWord(info(0x300)), kErasedWord);
        break;
    }
    }
    // "--erase_all" erases main flash too, whatever information option comes with it.
    ASSERT_EQ(init(0), kResultOk);
    erasePage(page(7));
    write(page(7), pattern(16, 10));
    EXPECT_EQ(init(1, {"--info_memory", "--erase_all"}), kResultEraseDone);
    EXPECT_EQ(bus(page(7), 16), erased(16));
}

// The store phase of an erase, as the virtual target logs it, in busy-loop iterations of
// the image's delay factor K: (25000 us x K) >> 10.
TEST_F(LoaderBench, EraseStorePhaseFollowsTheDelayFactor)
{
    if (isKelmot())
        GTEST_SKIP() << "FlashKelmot times its pulses with SysTick";
    ASSERT_EQ(init(0), kResultOk);
    erasePage(page(8));
    const std::regex phase("erase.* store phase ([0-9]+) us");
    std::smatch m;
    uint64_t us = 0;
    for (const std::string& line : logLines())
        if (std::regex_search(line, m, phase))
            us = std::stoull(m[1]);
    ASSERT_NE(us, 0u) << "no erase in " << g_log;
    // Two instructions per iteration.
    const double iterations = static_cast<double>(us) * model_.clockHz / model_.cyclesPerInstruction / 2 / 1e6;
    const double expected = (25000.0 * c_.delayK) / 1024;
    EXPECT_NEAR(iterations, expected, expected * 0.005) << us << " us";
}

// Steps one word program and counts, between the changes of the controller's command
// register, how often a busy loop's decrement runs: the waits 7, 13, 25, 7 and 2 us of a
// word program in iterations of the image's K. The word loop keeps its waits inline, so every
// busy loop of the code counts: a decrement with a branch back to itself.
TEST_F(LoaderBench, ProgramWaitsAreIterationsOfTheDelayFactor)
{
    if (isKelmot())
        GTEST_SKIP() << "FlashKelmot times its pulses with SysTick";
    ASSERT_EQ(init(0), kResultOk);
    erasePage(page(10));
    const auto& [codeAt, code] = image_.segments.at(1);
    std::set<uint32_t> loops;
    auto half = [&](size_t i) { return static_cast<uint16_t>(code[i] | code[i + 1] << 8); };
    for (size_t i = 0; i + 3 < code.size(); i += 2)
        if ((half(i) & 0xF8FF) == 0x3801 && half(i + 2) == 0xD1FD)  // SUBS Rn, #1; BNE to it
            loops.insert(codeAt + static_cast<uint32_t>(i));
    ASSERT_FALSE(loops.empty()) << "no busy loop in the code";

    ASSERT_TRUE(dap_.writeBytes(session_->buffer(), {0x12, 0x34, 0x56, 0x78}));
    FlashParams params;
    params.base_ptr = page(10);
    params.count = 4;
    params.buffer = session_->buffer();
    ASSERT_TRUE(session_->prepare("FlashWriteEntry", params));
    const uint32_t command = FAMILY_EEPROM_BASE + FAMILY_EEPROM_CMD;
    const uint32_t breakAt = image_.at("FlashBreak") & ~1u;
    std::vector<unsigned> waits;
    unsigned iterations = 0;
    uint32_t last = dap_.read32(command);
    for (int steps = 0; steps < 20000; ++steps) {
        ASSERT_TRUE(dap_.step());
        const uint32_t pc = dap_.readCoreRegister(kRegPc) & ~1u;
        if (pc == breakAt)
            break;
        iterations += loops.count(pc);
        const uint32_t now = dap_.read32(command);
        if (now != last) {
            waits.push_back(iterations);
            iterations = 0;
            last = now;
        }
    }
    auto d = [&](unsigned us) { return (us * c_.delayK) >> 10; };
    // Controller on, row and program, store, column, column off, program off, row and store
    // off, controller off.
    const std::vector<unsigned> expected = {0, 0, d(7), d(13), d(25), 0, d(7), d(2)};
    EXPECT_EQ(waits, expected) << "K = " << c_.delayK;
    EXPECT_EQ(bus(page(10), 4), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
}

// Calls the image's own ecc on the target and compares it with the simulator's.
TEST_F(LoaderBench, KelmotCheckValuesAreTheSimulatorsEcc)
{
    if (!isKelmot())
        GTEST_SKIP() << "only FlashKelmot keeps check values";
    struct Case
    {
        uint32_t address, data;
    };
    const uint32_t breakAt = image_.at("FlashBreak") & ~1u;
    ASSERT_TRUE(dap_.writeBytes(breakAt, {0x00, 0xBE}));
    for (const Case e : {Case{0, 0}, Case{0, 1}, Case{0, 0x100}, Case{4, 0}, Case{0, 0xFFFFFFFF},
                         Case{0x1230, 0xCAFEF00D}, Case{0x3FFFC, 0x12345678}}) {
        ASSERT_TRUE(dap_.writeCoreRegister(kRegSp, image_.at("CSTACK$$Limit")));
        ASSERT_TRUE(dap_.writeCoreRegister(0, e.address));
        ASSERT_TRUE(dap_.writeCoreRegister(1, e.data));
        ASSERT_TRUE(dap_.writeCoreRegister(14, breakAt | 1));
        ASSERT_TRUE(dap_.writeCoreRegister(kRegPc, image_.at("ecc")));
        ASSERT_TRUE(dap_.run() && dap_.waitHalted(5000));
        EXPECT_EQ(dap_.readCoreRegister(0), vsim::kelmotEcc(e.address, e.data))
            << std::hex << "ecc(" << e.address << ", " << e.data << ")";
    }
    // An erase at A clears the data halves at A and A + 0x4000 and the check area of A.
    ASSERT_EQ(init(0), kResultOk);
    const size_t before = logLines().size();
    erasePage(page(2));
    const std::regex halfLine("data half.* at 0x([0-9A-Fa-f]+)"), checkLine("check area.* at 0x([0-9A-Fa-f]+)");
    std::vector<uint32_t> halves, checks;
    const std::vector<std::string> erased = logLines();
    for (size_t i = before; i < erased.size(); ++i) {
        std::smatch m;
        if (std::regex_search(erased[i], m, halfLine))
            halves.push_back(std::stoul(m[1], nullptr, 16));
        else if (std::regex_search(erased[i], m, checkLine))
            checks.push_back(std::stoul(m[1], nullptr, 16));
    }
    EXPECT_EQ(halves, (std::vector<uint32_t>{page(2), page(2) + 0x4000}));
    EXPECT_EQ(checks, (std::vector<uint32_t>{page(2)}));

    // Written data reads back whole: every check value fits (a misfit reads inverted).
    const std::vector<uint8_t> data = pattern(4096, 11);
    const size_t logged = logLines().size();
    write(page(2), data);
    EXPECT_EQ(bus(page(2), 4096), data);
    const std::vector<std::string> lines = logLines();
    for (size_t i = logged; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].find("do not fit"), std::string::npos) << lines[i];

    // A write starting at the second row of a unit writes no check values for that unit, so
    // its words read back as the controller flags them: inverted.
    const std::vector<uint8_t> half = pattern(16, 12);
    write(page(2) + 0x1010, half);
    std::vector<uint8_t> inverted;
    for (uint8_t b : half)
        inverted.push_back(static_cast<uint8_t>(~b));
    EXPECT_EQ(bus(page(2) + 0x1010, 16), inverted);
}

// Run only against a chip whose factory trim words are erased (a state file with an erased
// information block): the trims come out as all ones, masked to their fields.
TEST_F(LoaderBench, ErasedFactoryTrimsGiveAllOnes)
{
    ASSERT_TRUE(c_.factoryTrims);
    ASSERT_EQ(infoWord(info(kTrimHsi)), kErasedWord);
    ASSERT_EQ(init(0), kResultOk);
    EXPECT_EQ((backup(FAMILY_BKP_REG_14) >> 8) & 7, 7u);
    EXPECT_EQ((backup(FAMILY_BKP_REG_15) >> 24) & 0x3F, 63u);
    EXPECT_EQ((backup(FAMILY_BKP_REG_15) >> 16) & 0x1F, 31u);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--image")
            g_image = argv[i + 1];
        else if (option == "--dir")
            g_dir = argv[i + 1];
        else if (option == "--log")
            g_log = argv[i + 1];
    }
    if (g_image.empty() || g_dir.empty()) {
        fprintf(stderr, "usage: loader_bench --image <Name> --dir <folder> --log <file> [gtest options]\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
