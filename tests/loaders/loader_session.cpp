/*
 * Runs a loader's entries on the target by writing a parameter block, setting the program counter
 * and waiting for the core to stop on a breakpoint planted at FlashBreak. place() has to come
 * first, as it puts the code in memory; init() follows, since that call alone sets the stack
 * pointer. The wrappers fill a FlashParams, put bulk data in the loader's buffer and go through
 * call(), where count carries an argument in and the result out. Their bool says that the exchange
 * worked, while the loader's own verdict is left in result; read() folds both into one.
 */
#include "loader_session.h"

namespace bench {

namespace {

// The Thumb BKPT #0 instruction, which halts a core that has halting debug enabled.
constexpr uint16_t kBkpt = 0xBE00;
constexpr unsigned kCallTimeoutMs = 20000;
// Limits that writeArgs() checks before it writes: number of strings, and total bytes with
// terminators and padding.
constexpr uint32_t kArgvEntries = 5;
constexpr uint32_t kArgvBufSize = 64;

// Five little-endian words, 20 bytes, in the order the loader reads them: count sits at offset 4
// and offset_into_block at 8, where call() picks up the results. A count of 0x1234 becomes 34 12
// 00 00.
std::vector<uint8_t> paramBytes(const FlashParams& p)
{
    std::vector<uint8_t> out;
    for (uint32_t v : {p.base_ptr, p.count, p.offset_into_block, p.buffer, p.block_size})
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return out;
}

}  // namespace

bool LoaderSession::place()
{
    // The reset comes first so that the core is halted, not executing, while its memory is
    // overwritten.
    if (!dap_.resetHalt())
        return false;
    for (const auto& [address, bytes] : image_.segments)
        if (!bytes.empty() && !dap_.writeBytes(address, bytes))
            return false;
    return true;
}

bool LoaderSession::call(const std::string& entry, FlashParams& params)
{
    if (!prepare(entry, params))
        return false;
    const uint32_t at = image_.at("theFlashParams");
    // A Thumb function symbol carries bit 0 set, while the instruction lies at the even address:
    // 0x20000101 means 0x20000100.
    const uint32_t breakAt = image_.at("FlashBreak") & ~1u;
    if (!dap_.run() || !dap_.waitHalted(kCallTimeoutMs))
        return false;
    // A halt anywhere else means the loader did not finish its call, so the parameter block is not
    // taken as a result.
    if ((dap_.readCoreRegister(kRegPc) & ~1u) != breakAt)
        return false;
    std::vector<uint8_t> back;
    if (!dap_.readBytes(at, 20, back))
        return false;
    auto word = [&](size_t offset) {
        return back[offset] | back[offset + 1] << 8 | back[offset + 2] << 16 |
               static_cast<uint32_t>(back[offset + 3]) << 24;
    };
    // Only these two words return to the caller; the other fields keep what was passed in. On
    // failure params is left untouched.
    params.count = word(4);
    params.offset_into_block = word(8);
    return true;
}

bool LoaderSession::prepare(const std::string& entry, const FlashParams& params)
{
    const bool init = entry == "FlashInitEntry";
    // After a reset EPSR.T is bit 0 of the reset vector, which need not be set when the
    // flash holds data rather than a program: set it, or the first instruction locks up.
    if (init &&
        (!dap_.writeCoreRegister(kRegSp, image_.at("CSTACK$$Limit")) || !dap_.writeCoreRegister(kRegXpsr, kXpsrThumb)))
        return false;
    // Initialisation starts at the ELF entry point, not at the FlashInitEntry symbol. Other
    // entries are jumped to directly and run on the stack pointer the core already has.
    if (!dap_.writeCoreRegister(kRegPc, init ? image_.entry : image_.at(entry)))
        return false;
    const uint32_t at = image_.at("theFlashParams");
    if (!dap_.writeBytes(at, paramBytes(params)))
        return false;
    const uint32_t breakAt = image_.at("FlashBreak") & ~1u;
    // Planted anew for each call, low byte first (00 BE), so it is in place even after place() has
    // rewritten the segments.
    return dap_.writeBytes(breakAt, {static_cast<uint8_t>(kBkpt), static_cast<uint8_t>(kBkpt >> 8)});
}

bool LoaderSession::writeArgs(const std::vector<std::string>& args)
{
    // An image without __argc takes no arguments: passing none succeeds, passing some is an error.
    if (!image_.has("__argc"))
        return args.empty();
    if (args.size() > kArgvEntries)
        return false;
    uint32_t p = image_.at("__argvbuf");
    const uint32_t end = p + kArgvBufSize;
    for (size_t i = 0; i < args.size(); ++i) {
        std::vector<uint8_t> bytes(args[i].begin(), args[i].end());
        bytes.push_back(0);
        // Padding keeps the next string at a multiple of four bytes from __argvbuf.
        // "--info_memory" is 13 characters, 14 with its terminator, and takes 16; "--erase_all"
        // fills 12 exactly.
        while (bytes.size() % 4)
            bytes.push_back(0);
        if (p + bytes.size() > end || !dap_.write32(image_.at("__argv") + 4 * i, p) || !dap_.writeBytes(p, bytes))
            return false;
        p += static_cast<uint32_t>(bytes.size());
    }
    // Written last, once the strings and pointers are in place. With no arguments it writes 0,
    // which clears the count of an earlier init().
    return dap_.write32(image_.at("__argc"), static_cast<uint32_t>(args.size()));
}

bool LoaderSession::init(uint32_t flags, const std::vector<std::string>& args, uint32_t& result)
{
    FlashParams p;
    p.count = flags;
    if (!writeArgs(args))
        return false;
    if (!call("FlashInitEntry", p))
        return false;
    result = p.count;
    return true;
}

// Packs each pair as two little-endian words, so {0x4000, 0x800} becomes 00 40 00 00 00 08 00 00.
// count is the number of pairs, not bytes, and the list at 8 bytes a pair has to fit in
// bufferSize().
bool LoaderSession::eraseList(const std::vector<std::pair<uint32_t, uint32_t>>& blocks, uint32_t& result)
{
    std::vector<uint8_t> list;
    for (const auto& [start, length] : blocks)
        for (uint32_t v : {start, length})
            for (int i = 0; i < 4; ++i)
                list.push_back(static_cast<uint8_t>(v >> (8 * i)));
    if (!list.empty() && !dap_.writeBytes(buffer(), list))
        return false;
    FlashParams p;
    p.count = static_cast<uint32_t>(blocks.size());
    p.buffer = buffer();
    if (!call("FlashEraseWriteEntry", p))
        return false;
    result = p.count;
    return true;
}

// One call takes at most bufferSize() bytes; the caller splits longer data. Empty data skips the
// buffer transfer but still calls the loader with count 0.
bool LoaderSession::write(uint32_t address, const std::vector<uint8_t>& data, uint32_t& result)
{
    if (!data.empty() && !dap_.writeBytes(buffer(), data))
        return false;
    FlashParams p;
    p.base_ptr = address;
    p.count = static_cast<uint32_t>(data.size());
    p.buffer = buffer();
    if (!call("FlashWriteEntry", p))
        return false;
    result = p.count;
    return true;
}

bool LoaderSession::read(uint32_t address, uint32_t count, std::vector<uint8_t>& data)
{
    FlashParams p;
    p.base_ptr = address;
    p.count = count;
    p.buffer = buffer();
    // The order matters: the buffer is fetched only after the loader has reported kResultOk, so
    // data is not touched when the call fails.
    return call("FlashReadEntry", p) && p.count == kResultOk && dap_.readBytes(buffer(), count, data);
}

bool LoaderSession::checksum(uint32_t address, uint32_t count, uint32_t& crc, const std::string& entry)
{
    FlashParams p;
    p.base_ptr = address;
    p.count = count;
    if (!call(entry, p))
        return false;
    // count returns the checksum itself, leaving no room for an error code: true means only that
    // the call completed.
    crc = p.count;
    return true;
}

bool LoaderSession::blockCheck(uint32_t address, uint32_t count, uint32_t seedA, uint32_t seedB, uint64_t& lanes)
{
    FlashParams p;
    p.base_ptr = address;
    p.count = count;
    // The seeds borrow fields that otherwise hold an offset and a buffer address.
    p.offset_into_block = seedA;
    p.buffer = seedB;
    if (!call("FlashBlockCheckEntry", p))
        return false;
    // Widened before the shift so that lane B reaches the upper half: A = 2 and B = 1 give
    // 0x0000000100000002.
    lanes = static_cast<uint64_t>(p.offset_into_block) << 32 | p.count;
    return true;
}

bool LoaderSession::signoff(uint32_t& result)
{
    FlashParams p;
    if (!call("FlashSignoffEntry", p))
        return false;
    result = p.count;
    return true;
}

}  // namespace bench
