#include "image/crc16.h"

#include <array>

namespace crc16 {
namespace {

constexpr int kBitsPerByte = 8;

// Shifting 8 bits out of the register top: the feedback depends on those 8 bits alone, so it is
// looked up by the register's high byte.
constexpr std::array<quint16, 256> makeFeedbackTable()
{
    std::array<quint16, 256> table{};
    for (int high = 0; high < 256; ++high) {
        quint16 reg = static_cast<quint16>(high << kBitsPerByte);
        for (int bit = 0; bit < kBitsPerByte; ++bit)
            reg = static_cast<quint16>((reg & 0x8000) ? (reg << 1) ^ kPolynomial : reg << 1);
        table[high] = reg;
    }
    return table;
}

constexpr std::array<quint16, 256> kFeedback = makeFeedbackTable();

}  // namespace

quint16 feed(quint16 reg, const char* data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        const quint8 byte = static_cast<quint8>(data[i]);
        reg = static_cast<quint16>(((reg << kBitsPerByte) | byte) ^ kFeedback[reg >> kBitsPerByte]);
    }
    return reg;
}

quint16 finish(quint16 reg)
{
    const char zeros[2] = {0, 0};
    return feed(reg, zeros, sizeof zeros);
}

}  // namespace crc16
