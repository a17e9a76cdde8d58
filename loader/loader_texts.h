#pragma once

// The user texts of the loader layer: the progress of its operations, and the catalogue's
// refusals.

#include <QString>

namespace loadertexts {
inline const QString kWritingLoader = QStringLiteral("Выполняется запись загрузчика Flash-памяти");
inline const QString kLoaderWritten = QStringLiteral("Загрузчик Flash-памяти успешно записан");
inline const QString kErasingAll = QStringLiteral("Выполняется стирание всей Flash-памяти");
inline const QString kErasingPages = QStringLiteral("Выполняется стирание страниц Flash-памяти");
inline const QString kWriting = QStringLiteral("Выполняется запись данных во Flash-память");
inline const QString kReading = QStringLiteral("Выполняется чтение данных из Flash-памяти");
inline const QString kChecking = QStringLiteral("Выполняется проверка записанных данных");

// A description the catalogue cannot use: its file, then why.
inline const QString kDescriptionRefused = QStringLiteral("Описание загрузчика %1 не используется: %2");
inline const QString kImageUnreadable = QStringLiteral("не удалось открыть образ загрузчика");
inline const QString kNoPageSize = QStringLiteral("не указан размер страницы");
inline const QString kNoBlocks = QStringLiteral("нет ни одной группы блоков");
inline const QString kBlockGroupOutOfRange =
    QStringLiteral("группа блоков %1: число или размер блоков не задан или равен 0");
inline const QString kBeyondAddressSpace = QStringLiteral("Flash-память выходит за пределы адресного пространства");
inline const QString kBadWriteUnit =
    QStringLiteral("единица записи должна быть степенью двойки, на которую делится начальный адрес Flash-памяти");
inline const QString kBlockNotWholeUnits = QStringLiteral("размер блоков не кратен единице записи");
inline const QString kBadRamArea = QStringLiteral("область ОЗУ пуста или выходит за пределы адресного пространства");
inline const QString kNoClosingTag = QStringLiteral("файл обрывается: нет закрывающего тега");
inline const QString kMalformedXml = QStringLiteral("ошибка XML в строке %1");
}  // namespace loadertexts
