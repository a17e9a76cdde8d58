#pragma once

// The user texts of the preparations and the task flows (progress lines, messages and results).

#include <QString>

#include "image/image_segments.h"
#include "target/target_texts.h"

namespace tasktexts {
inline const QString kWrongLoader = QStringLiteral("Выбран неверный загрузчик!");
inline const QString kLoadingRam = QStringLiteral("Загрузка программы в RAM");
inline const QString kBadRam = QStringLiteral("Программа загрузилась некорректно");
inline const QString kLoadError = QStringLiteral("Ошибка в процессе загрузки программы");
inline const QString kProbeLostCause = QStringLiteral("связь с программатором потеряна");
inline const QString kProbeLost = QStringLiteral("Не удалось выполнить команду: ") + kProbeLostCause;
inline const QString kSaveFailed = QStringLiteral("Не удалось сохранить данные в файл ");
// The part of a read's range past the flash, and the flash.
inline const QString kReadLeavesFlash =
    QStringLiteral("Не удалось начать: часть диапазона %1 лежит за пределами Flash-памяти %2");
// The probe firmware update after its image is sent, while the probe restarts.
inline const QString kProbeRestarting = QStringLiteral("Программатор перезапускается с новым ПО…");
// The update's image was taken but the probe did not come back with it.
inline const QString kProbeNotBack =
    QStringLiteral("Ошибка при обновлении ПО программатора: программатор не вернулся после перезапуска");
// The SWO capture's probe answers, but not to the trace read.
inline const QString kSwoReadFailed = QStringLiteral("Захват SWO остановлен: программатор не ответил на чтение данных");
// A sign-off the loader did not confirm after an erase.
inline const QString kSignoffFailed = QStringLiteral("Ошибка при завершении работы загрузчика Flash-памяти");
// A UART read that did not bring the whole range.
inline const QString kUartReadIncomplete = targettexts::kUartNotAllRead + QStringLiteral(": файл не сохранён");

// An address as the messages show it; an end beyond the 32-bit space keeps its extra digit.
inline QString addressText(quint64 address)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(address, 8, 16, QLatin1Char('0')).toUpper();
}
inline QString rangeText(const ByteRange& range)
{
    return addressText(range.start) + QStringLiteral("–") + addressText(range.end - 1);
}

// Erase by range: %1 the range asked for, %2 the loader's main flash.
inline const QString kEraseRangeOutside = QStringLiteral("Не удалось начать: диапазон %1 не лежит во Flash-памяти %2");
inline const QString kEraseRangeInfoBlock =
    QStringLiteral("Не удалось начать: по диапазону стирается только основная Flash-память");
// The blocks erased: one, or first to last, with the bytes they hold.
inline const QString kOneBlock = QStringLiteral("блок %1 (%2)");
inline const QString kBlocks = QStringLiteral("блоки %1–%2 (%3)");
inline const QString kErasingBlocks = QStringLiteral("Выполняется стирание Flash-памяти: %1");
inline const QString kErasedBlocks = QStringLiteral("Flash-память успешно очищена: %1");

// A verify that found differences: %1 the first differing address, %2 the file's byte there,
// %3 the chip's (kNoChipByte where nothing was read), %4 how many bytes differ.
inline const QString kFirstDifference =
    QStringLiteral("Первое различие по адресу %1: в файле 0x%2, в микросхеме %3; различающихся байт: %4");
inline const QString kNoChipByte = QStringLiteral("ничего не прочитано");

// ---- preparations ----------------------------------------------------------------------------
inline const QString kResetFailed = QStringLiteral("Не удалось произвести сброс ядра");
inline const QString kHaltFailed = QStringLiteral("Не удалось остановить ядро");
inline const QString kSecondAttemptHalted = QStringLiteral("Контроллер остановлен со второй попытки");
// %1: the rate as the user typed it.
inline const QString kBadUartSpeed =
    QStringLiteral("Не удалось начать: скорость UART «%1» должна быть положительным целым числом");
inline const QString kOpenFailed = QStringLiteral("Не удалось открыть файл!");
inline const QString kNoFileToProgram = QStringLiteral("Не выбран файл для загрузки!");
inline const QString kVerifyOpenFailed = QStringLiteral("Не удалось открыть файл для проверки!");
// %1: the file's shown name.
inline const QString kNotRegularFile = QStringLiteral("Не удалось открыть файл: %1 не является обычным файлом");
inline const QString kOutputNotRegularFile = kSaveFailed + QStringLiteral("%1: это не обычный файл");
inline const QString kSizeNotPositive = QStringLiteral("Размер должен быть больше нуля!");
inline const QString kArgumentsTooLong =
    QStringLiteral("Не удалось передать аргументы загрузчику: не больше 5 аргументов и 64 байт вместе с нулями");
inline const QString kUartFlashUnavailable = QStringLiteral("Работа с FLASH через UART загрузчик пока не доступна");
inline const QString kLoaderOpenFailed = QStringLiteral("Не удалось открыть файл загрузчика");
// Data of a file that do not fit: %1 their range, %2 the memory (one of the four below).
inline const QString kDataDoNotFit = QStringLiteral("Не удалось начать: данные %1 не помещаются в %2");
inline const QString kAddressSpace = QStringLiteral("адресное пространство");
inline const QString kInfoMemory = QStringLiteral("информационную память ");  // followed by its ranges
inline const QString kFlashMemory = QStringLiteral("Flash-память ");          // followed by its ranges
// The memory of a chip whose description names its RAM.
inline const QString kChipMemory = QStringLiteral("память микроконтроллера: Flash-память %1, ОЗУ %2");

// ---- the program task ------------------------------------------------------------------------
inline const QString kBadFlash = QStringLiteral("ПО загрузилось некорректно");
inline const QString kProgrammed = QStringLiteral("ПО успешно загружено");
inline const QString kPlacementFailed = QStringLiteral("Не удалось разместить загрузчик Flash-памяти в ОЗУ");
inline const QString kProgramInitFailed = QStringLiteral("Не удалось инициализировать загрузчик Flash-памяти");
inline const QString kProgramEraseFailed = QStringLiteral("Не удалось стереть Flash-память: блоки %1–%2");
inline const QString kWriteFailed = QStringLiteral("Не удалось записать данные во Flash-память: сегмент %1 (%2 байт)");
inline const QString kSegmentCrc =
    QStringLiteral("Сегмент %1 (%2 байт) записан некорректно: контрольная сумма во Flash-памяти не совпадает с файлом");
inline const QString kNotSignedOff = QStringLiteral(
    "ПО записано и проверено, но не удалось завершить работу загрузчика и перезапустить микроконтроллер");
inline const QString kSkippedBlocks = QStringLiteral("Пропущено блоков, совпадающих с файлом: %1 из %2");

// ---- the erase task --------------------------------------------------------------------------
inline const QString kErasing = QStringLiteral("Выполняется стирание Flash-памяти");
inline const QString kErased = QStringLiteral("Flash-память успешно очищена");
inline const QString kEraseFailed = QStringLiteral("Ошибка при стирании Flash-памяти");
inline const QString kEraseInitFailed = QStringLiteral("Ошибка при инициализации загрузчика Flash-памяти");

// ---- the verify and read tasks ---------------------------------------------------------------
inline const QString kDataMatch = QStringLiteral("Данные совпадают! CRC=0x");     // followed by the CRC
inline const QString kDataDiffer = QStringLiteral("Данные различаются! CRC=0x");  // followed by the CRC
inline const QString kReading = QStringLiteral("Выполняется чтение данных из памяти");
inline const QString kNothingToSave = QStringLiteral("Нет данных для сохранения");
// %1 the bytes read, %2 the bytes asked for.
inline const QString kReadCutShort = QStringLiteral("Не удалось прочитать данные: прочитано %1 из %2 байт");
inline const QString kSaved = QStringLiteral("Сохранено %1 байт данных");
inline const QString kSavedWithCrc = kSaved + QStringLiteral(" CRC=0x%2");

// ---- the UART tasks --------------------------------------------------------------------------
inline const QString kUartLoaded = QStringLiteral("Программа успешно загружена");
inline const QString kStartedAt = QStringLiteral("Запущена с адреса ");  // followed by the entry address
inline const QString kUartNoFlash = QStringLiteral("Работа с Flash-памятью через UART-загрузчик пока недоступна");
inline const QString kUartReservedRam = QStringLiteral("Первые 512 байт используются загрузчиком!");

// ---- the probe firmware update ---------------------------------------------------------------
inline const QString kUpdatingProbe = QStringLiteral("Обновление ПО программатора");
inline const QString kProbeUpdated = QStringLiteral("Обновление ПО программатора завершено успешно");
inline const QString kProbeUpdateFailed = QStringLiteral("Ошибка при обновлении ПО программатора");
}  // namespace tasktexts
