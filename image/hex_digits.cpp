/*
 * Converts between bytes and hexadecimal text, with a lookup table built at compile time for
 * reading and a digit string for writing.
 */
#include "image/hex_digits.h"

#include <array>

namespace hexdigits {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Digit values by character code, kNotADigit for everything that is no hexadecimal digit.
constexpr std::array<qint8, 256> makeDigitTable()
{
    std::array<qint8, 256> table{};
    for (int c = 0; c < 256; ++c) {
        if (c >= '0' && c <= '9')
            table[c] = static_cast<qint8>(c - '0');
        else if (c >= 'A' && c <= 'F')
            table[c] = static_cast<qint8>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            table[c] = static_cast<qint8>(c - 'a' + 10);
        else
            table[c] = kNotADigit;
    }
    return table;
}

constexpr std::array<qint8, 256> kDigitValue = makeDigitTable();

}  // namespace

// The cast keeps the index in 0 to 255: where char is signed, the character 0xE9 would otherwise
// index at -23.
int value(char c) { return kDigitValue[static_cast<quint8>(c)]; }

// `digits` must hold 2 * count characters. After false, `bytes` has its full length, but its
// content from the bad pair on is not set.
bool decode(const char* digits, int count, QByteArray& bytes)
{
    bytes.resize(count);
    for (int i = 0; i < count; ++i) {
        const int high = value(digits[2 * i]);
        const int low = value(digits[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<char>((high << 4) | low);
    }
    return true;
}

void appendByte(QByteArray& out, quint8 byte)
{
    out.append(kDigits[byte >> 4]);
    out.append(kDigits[byte & 0x0F]);
}

}  // namespace hexdigits
