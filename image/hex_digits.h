#pragma once

#include <QByteArray>
#include <QtGlobal>

// Hexadecimal digits as the record texts (Intel HEX, S-records) hold them: either case read,
// upper case written.
namespace hexdigits {

constexpr int kNotADigit = -1;

// The digit's value, kNotADigit for a character that is no hexadecimal digit.
int value(char c);
// Decodes `count` bytes from 2 * count digits; false at the first character that is no digit.
bool decode(const char* digits, int count, QByteArray& bytes);
void appendByte(QByteArray& out, quint8 byte);

}  // namespace hexdigits
