// The formatter and parser of the CPU page's memory values, as tables of cases.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/value_format.h"

using namespace valueformat;

namespace {

// The type is given by name and goes through typeFromName, so the rows check the lookup as well as
// the formatting.
struct FormatCase
{
    quint64 raw;
    const char* type;
    const char* text;
};

// 171 is 0xAB, so the hexadecimal types pad it with zeros up to their width, and as int8 its top
// bit is set: 171 - 256 = -85. 0xFFFFFFFF as int16 uses only the low 16 bits, 0xFFFF, hence -1,
// while uint16 gives 65535.
const FormatCase kFormatCases[] = {
    {171, "8 bit", "0xAB"},
    {171, "16 bit", "0x00AB"},
    {171, "32 bit", "0x000000AB"},
    {171, "64 bit", "0x00000000000000AB"},
    {171, "bin 8", "0b10101011"},
    {171, "bin 16", "0b0000000010101011"},
    {171, "uint8", "171"},
    {171, "int8", "-85"},
    {0xFFFFFFFFull, "int32", "-1"},
    {0xFFFFFFFFull, "uint32", "4294967295"},
    {0xFFFFFFFFull, "int16", "-1"},
    {0xFFFFFFFFull, "uint16", "65535"},
    {0x80000000ull, "int32", "-2147483648"},
    {0x8000ull, "int16", "-32768"},
    {0x7Full, "int8", "127"},
    {0x41200000ull, "float", "10"},
    {0x3FF0000000000000ull, "double", "1"},
    {0x0123456789ABCDEFull, "64 bit", "0x0123456789ABCDEF"},
    {1, "bin 32", "0b00000000000000000000000000000001"},
    // A type ignores the bits above its width.
    {0xFFFFFFFF000000ABull, "8 bit", "0xAB"},
    {0x1234567800000000ull, "32 bit", "0x00000000"},
    {0xFFFFFFFF41200000ull, "float", "10"},
    {0xFFFFFFFF00000001ull, "uint32", "1"},
    {0xFFFFFF00ull, "uint8", "0"},
    // Only the exact names count.
    {0x41200000ull, "Float", "Error"},
    {0, "", "Error"},
    {0, "8bit", "Error"},
    {0, "int8 ", "Error"},
};

TEST(FormatValue, TableOfTypes)
{
    for (const FormatCase& c : kFormatCases)
        EXPECT_EQ(formatValue(c.raw, typeFromName(QString::fromLatin1(c.type))).toStdString(), c.text)
            << c.type << " of 0x" << std::hex << c.raw;
}

struct GeneralCase
{
    double value;
    const char* text;
};

// Six significant digits, trailing zeros dropped. Exponent form starts at 1e+06 and below 0.0001;
// 999999.5 reaches it because rounding to six digits carries it to 1000000. Zero keeps its sign,
// NaN loses it.
const GeneralCase kGeneralCases[] = {
    {0.0, "0"},
    {-0.0, "-0"},
    {10.0, "10"},
    {-2.5, "-2.5"},
    {123456.0, "123456"},
    {999999.0, "999999"},
    {999999.5, "1e+06"},
    {1e6, "1e+06"},
    {1234567.0, "1.23457e+06"},
    {0.0001, "0.0001"},
    {0.00012345678, "0.000123457"},
    {0.00001, "1e-05"},
    {1e100, "1e+100"},
    {-1.5e-300, "-1.5e-300"},
    {3.14159265358979, "3.14159"},
    {static_cast<double>(0.1f), "0.1"},
    {static_cast<double>(std::numeric_limits<float>::max()), "3.40282e+38"},
    {std::numeric_limits<double>::denorm_min(), "4.94066e-324"},
    {std::numeric_limits<double>::infinity(), "inf"},
    {-std::numeric_limits<double>::infinity(), "-inf"},
    {std::numeric_limits<double>::quiet_NaN(), "nan"},
    {-std::numeric_limits<double>::quiet_NaN(), "nan"},
};

TEST(FormatValue, GeneralFormatIsPrintfG6)
{
    for (const GeneralCase& c : kGeneralCases) {
        EXPECT_EQ(generalFormat(c.value).toStdString(), c.text) << c.value;
        // C libraries may print a negative NaN as "-nan", so NaN is held only to the table's fixed
        // "nan". The other values must also match what printf gives.
        if (!std::isnan(c.value)) {
            char expected[64];
            std::snprintf(expected, sizeof expected, "%g", c.value);
            EXPECT_EQ(generalFormat(c.value).toStdString(), expected);
        }
    }
}

TEST(FormatValue, FloatAndDoubleBitPatterns)
{
    // Single precision: NaN with its sign bit set, infinities, the smallest subnormal.
    EXPECT_EQ(formatValue(0xFFC00000ull, ValueType::Float), "nan");
    EXPECT_EQ(formatValue(0x7F800000ull, ValueType::Float), "inf");
    EXPECT_EQ(formatValue(0xFF800000ull, ValueType::Float), "-inf");
    EXPECT_EQ(formatValue(0x00000001ull, ValueType::Float), "1.4013e-45");
    EXPECT_EQ(formatValue(0x4049999Aull, ValueType::Float), "3.15");
    EXPECT_EQ(formatValue(0xFFF8000000000000ull, ValueType::Double), "nan");
    EXPECT_EQ(formatValue(0xC024000000000000ull, ValueType::Double), "-10");
}

struct ParseCase
{
    const char* text;
    const char* type;
    // Width of the write, and 0 when the type is unknown and nothing is to be written. Text that
    // does not convert keeps the type's width and gives value 0.
    int bits;
    quint64 value;
};

// Out-of-range numbers behave by type. The narrow decimal types keep the low bits, so 70000 as
// uint16 is 0x11170 cut to 0x1170, and 256 as uint8 is 0. At 32 bits the text is refused instead:
// 2147483648 as int32, -1 as uint32 and 1e39 as float all give 0.
const ParseCase kParseCases[] = {
    {"0xAB", "8 bit", 8, 0xAB},
    {"AB", "8 bit", 8, 0xAB},
    {"0x1234", "16 bit", 16, 0x1234},
    {"0x12345678", "32 bit", 32, 0x12345678},
    {"0xffffffff", "32 bit", 32, 0xFFFFFFFF},
    {"0x123456789", "32 bit", 32, 0},
    {"0xZZ", "8 bit", 8, 0},
    {"", "16 bit", 16, 0},
    {"0x0123456789ABCDEF", "64 bit", 64, 0x0123456789ABCDEFull},
    {"0b1000000000000001", "bin 16", 16, 0x8001},
    {"0b10000000", "bin 8", 8, 0x80},
    {"0b10000002", "bin 8", 8, 0},
    {"0b10000000000000000000000000000011", "bin 32", 32, 0x80000003},
    {"-1", "int16", 16, 0xFFFF},
    {"70000", "uint16", 16, 0x1170},
    {"-1", "int32", 32, 0xFFFFFFFF},
    {"-2147483648", "int32", 32, 0x80000000},
    {"2147483648", "int32", 32, 0},
    {"4294967295", "uint32", 32, 0xFFFFFFFF},
    {"4294967296", "uint32", 32, 0},
    {"-1", "uint32", 32, 0},
    {"-128", "int8", 8, 0x80},
    {"255", "uint8", 8, 0xFF},
    {"256", "uint8", 8, 0x00},
    {"12x", "uint8", 8, 0},
    {"10", "float", 32, 0x41200000},
    {"1.23e+1", "float", 32, 0x4144CCCD},
    {"-2.5E-7", "float", 32, 0xB48637BD},
    {"1e39", "float", 32, 0},
    {"1", "double", 64, 0x3FF0000000000000ull},
    {"1.23e+1", "double", 64, 0x402899999999999Aull},
    {"abc", "double", 64, 0},
    {"0x12", "Float", 0, 0},
};

TEST(ParseValue, TableOfTypes)
{
    for (const ParseCase& c : kParseCases) {
        const MemoryWrite w = parseValue(QString::fromLatin1(c.text), typeFromName(QString::fromLatin1(c.type)));
        // The width is checked apart from the value, as bad text and an unknown type both give
        // value 0 and differ only here.
        EXPECT_EQ(w.bits, c.bits) << c.text << " as " << c.type;
        EXPECT_EQ(w.value, c.value) << c.text << " as " << c.type;
    }
}

// What the window puts in the data field for each type reads back as the same text.
TEST(ParseValue, DefaultTextsRoundTrip)
{
    // Here the type comes first and the text second, the reverse of kParseCases.
    const char* const cases[][2] = {
        {"8 bit", "0x12"},
        {"16 bit", "0x1234"},
        {"32 bit", "0x12345678"},
        {"uint8", "0"},
        {"uint16", "0"},
        {"uint32", "0"},
        {"int8", "-1"},
        {"int16", "-1"},
        {"int32", "-1"},
        {"float", "12.3"},
        {"double", "12.3"},
        {"bin 8", "0b00000000"},
        {"bin 16", "0b1010101010101010"},
        {"bin 32", "0b11110000111100001111000011110000"},
    };
    for (const auto& c : cases) {
        const ValueType t = typeFromName(QString::fromLatin1(c[0]));
        // Text goes to raw bits and back. For float, 12.3 becomes the nearest single, about
        // 12.3000002, and six digits bring back "12.3".
        EXPECT_EQ(formatValue(parseValue(QString::fromLatin1(c[1]), t).value, t).toStdString(), c[1]) << c[0];
    }
}

// Addresses and register values typed in hexadecimal: "0x" optional, blanks ignored, 0 otherwise.
TEST(ParseHexWord, PrefixAndBlanksAreOptionalBadTextIsZero)
{
    // 100000000 is 2 to the power 32, one more than quint32 holds, so it gives 0. The result alone
    // cannot tell bad text from a typed zero.
    const struct
    {
        const char* text;
        quint32 value;
    } cases[] = {
        {"0x20000000", 0x20000000},
        {"20000000", 0x20000000},
        {" 0XdeadBEEF ", 0xDEADBEEF},
        {"ffffffff", 0xFFFFFFFF},
        {"100000000", 0},
        {"0x", 0},
        {"", 0},
        {"12g", 0},
        {"-1", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseHexWord(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(FormatArray, LittleEndianElements)
{
    // The low byte comes first, so 01 02 reads as 0x0201. The arguments after the bytes are the
    // element count and the element size in bytes.
    const QByteArray bytes = QByteArray::fromHex("010203040506");
    EXPECT_EQ(formatArray(bytes, 3, 2, ValueType::Hex16), (QStringList{"0x0201", "0x0403", "0x0605"}));
    EXPECT_EQ(formatArray(bytes, 6, 1, ValueType::UInt8), (QStringList{"1", "2", "3", "4", "5", "6"}));
    // Read from the last byte to the first, this is 0x4008000000000000, which is 3.0.
    EXPECT_EQ(formatArray(QByteArray::fromHex("0000000000000840"), 1, 8, ValueType::Double), QStringList{"3"});
    // Fewer elements asked than read: only those asked.
    EXPECT_EQ(formatArray(bytes, 1, 4, ValueType::Hex32), QStringList{"0x04030201"});
}

// Five bytes hold two 16-bit elements or one 32-bit element. The byte left over is dropped and not
// padded with zeros into a further value.
TEST(FormatArray, ShortReadGivesOnlyWholeElements)
{
    const QByteArray fiveBytes = QByteArray::fromHex("0102030405");
    EXPECT_EQ(formatArray(fiveBytes, 3, 2, ValueType::Hex16), (QStringList{"0x0201", "0x0403"}));
    EXPECT_EQ(formatArray(fiveBytes, 2, 4, ValueType::Hex32), QStringList{"0x04030201"});
    EXPECT_TRUE(formatArray(QByteArray(), 3, 2, ValueType::Hex16).isEmpty());
}

TEST(FormatArray, NoLinesForOddElementSizesOrNoElements)
{
    // Twenty-four bytes hold at least one whole element of 3, 5 or 16 bytes, so the empty result
    // comes from the size itself and not from a lack of data.
    const QByteArray bytes(24, '\x11');
    for (quint32 size : {0u, 3u, 5u, 16u})
        EXPECT_TRUE(formatArray(bytes, 2, size, ValueType::Hex8).isEmpty()) << size;
    EXPECT_TRUE(formatArray(bytes, 0, 4, ValueType::Hex32).isEmpty());
    // An unknown type does not shorten the list: the element still takes a line, with "Error" in
    // place of a value.
    EXPECT_EQ(formatArray(bytes, 1, 4, ValueType::Unknown), QStringList{"Error"});
}

}  // namespace
