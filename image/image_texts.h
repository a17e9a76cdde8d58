#pragma once

// The user texts of the firmware file readers: why a file cannot be loaded.

#include <QString>

namespace imagetexts {
inline const QString kNothingToLoad = QStringLiteral("Не удалось загрузить файл: в нём нет данных для загрузки");
// The image was closed before all its segments were read.
inline const QString kImageClosed = QStringLiteral("Не удалось прочитать файл прошивки: файл закрыт");
// A record whose checksum is wrong, in any record file; %1 its line.
inline const QString kChecksumAtLine = QStringLiteral("Ошибка контрольной суммы в файле, строка %1");
inline QString checksumAtLine(int line) { return kChecksumAtLine.arg(line); }

// The faults of a record file (Intel HEX, S-records), after the file's prefix; %1 a line, where
// one is named.
inline const QString kRecordEmpty = QStringLiteral("файл пуст");
inline const QString kRecordNotARecord = QStringLiteral("строка %1 не является записью");
inline const QString kRecordMalformed = QStringLiteral("повреждённая запись в строке %1");
inline const QString kRecordNoData = QStringLiteral("нет данных");
// %1 the address in hexadecimal.
inline const QString kRecordOverlap = QStringLiteral("пересечение данных по адресу 0x%1");
// Written to the log where the segments of a record file overlap; %1 the address.
inline const QString kRecordOverlapLine =
    QStringLiteral("Перекрытие данных по адресу 0x%1 — файл повреждён или содержит дубликаты");

// Intel HEX.
inline const QString kHexRefused = QStringLiteral("Ошибка в hex-файле: ");
// %1 the type in two hexadecimal digits, %2 the line.
inline const QString kHexUnsupportedType = QStringLiteral("неподдерживаемый тип записи %1 в строке %2");
inline const QString kHexNoEndOfFile = QStringLiteral("нет записи конца файла, файл может быть обрезан");

// S-records.
inline const QString kSrecRefused = QStringLiteral("Не удалось загрузить файл S-записей: ");
// %1 the type digit, %2 the line.
inline const QString kSrecUnsupportedType = QStringLiteral("неподдерживаемый тип записи S%1 в строке %2");
// %1 the line, %2 the count the record gives, %3 the data records before it.
inline const QString kSrecCountMismatch =
    QStringLiteral("запись S5/S6 в строке %1 называет %2 записей данных, а перед ней их %3");
inline const QString kSrecNoTermination =
    QStringLiteral("нет завершающей записи (S7, S8 или S9), файл может быть обрезан");

// Raw binary files carry no address: the user gives the one their first byte loads at.
inline const QString kBinWithoutAddress =
    QStringLiteral("Не удалось загрузить двоичный файл: не задан адрес загрузки его первого байта");
}  // namespace imagetexts
