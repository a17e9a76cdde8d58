// The tasks that reach the target through its UART boot loader: read a range to a HEX file,
// load a RAM image and start it, and the read-back of a verify over UART.

#include <QDebug>
#include <QtEndian>

#include "target/crc16_register.h"
#include "tasks/cmsisdap.h"

namespace {

// The boot loader keeps its own data in the first 512 bytes of RAM.
constexpr quint32 kReservedRamStart = 0x20000000;
constexpr quint32 kReservedRamEnd = 0x20000200;
constexpr int kVectorWords = 8;         // SP and PC, the first two words of the image

QString hex8(quint32 value) { return QString::number(value, 16).toUpper().rightJustified(8, '0'); }
QString hex4(quint16 value) { return QString::number(value, 16).toUpper().rightJustified(4, '0'); }

bool overlaps(quint32 address, quint32 size, quint32 start, quint64 end)
{
    return address < end && static_cast<quint64>(address) + size > start;
}

}  // namespace

bool cmsisdap::uartLoaderStart()
{
    qDebug() << "*** UART loader start ***";
    _resetTarget();
    return _uartSync(taskLoader->uart_baud) && _uartSetSpeed(uartBaud);
}

void cmsisdap::uartTaskEnd()
{
    runFlag = false;
    _dapClose();
    qDebug() << "*** UART loader end ***";
}

void cmsisdap::taskUartRead()
{
    if (uartLoaderStart()) {
        emit ShowProgress(0, QStringLiteral("Чтение данных из памяти"));
        const QByteArray data = _uartReadMemory(taskAddress, taskSize);
        Crc16Register crc;
        crc.feed(data);
        qDebug() << "Save data size = " << data.size();
        qDebug().noquote() << "Read CRC = " + hex4(crc.raw());
        if (data.isEmpty()) {
            qDebug() << "No data to save";
        } else {
            hex.writeHex(taskAddress, data);
            emit ShowProgress(0, QStringLiteral("Сохранено %1 байт данных").arg(data.size()));
        }
    }
    uartTaskEnd();
}

void cmsisdap::taskUartProgram()
{
    if (uartLoaderStart()) {
        quint32 pc = 0;
        if (uartLoadImage(pc) && _uartRun(pc)) {
            emit ShowProgress(100, QStringLiteral("Программа успешно загружена"));
            emit ShowInfoMessage(QStringLiteral("Запущена с адреса 0x") + hex8(pc));
        } else {
            qDebug() << "Error while load data with UART";
            emit ShowProgress(0, QStringLiteral("Ошибка в процессе загрузки программы"));
        }
    }
    closeImageReader();
    uartTaskEnd();
}

bool cmsisdap::uartLoadImage(quint32& pc)
{
    quint32 sp = 0;
    bool more = true;
    while (more) {
        QByteArray segment;
        more = nextImageSegment(taskAddress, segment);
        taskSize = static_cast<quint32>(segment.size());
        if (sp == 0 && pc == 0 && segment.size() >= kVectorWords) {
            sp = qFromLittleEndian<quint32>(segment.constData());
            pc = qFromLittleEndian<quint32>(segment.constData() + 4);
        }
        qDebug() << "Write data size = " << taskSize;
        if (overlaps(taskAddress, taskSize, taskLoader->flash_base,
                     static_cast<quint64>(taskLoader->flash_base) + taskLoader->totalSize)) {
            qDebug() << "Can't write to FLASH with UART loader";
            emit ShowInfoMessage(QStringLiteral("Работа с Flash-памятью через UART-загрузчик пока недоступна"));
            return false;
        }
        qDebug() << "*** Load to RAM ***";
        emit ShowProgress(0, QStringLiteral("Загрузка программы в RAM"));
        if (overlaps(taskAddress, taskSize, kReservedRamStart, kReservedRamEnd)) {
            qDebug() << "Can't write to first 512 bytes of RAM, because flashloader uses this memory";
            emit ShowInfoMessage(QStringLiteral("Первые 512 байт используются загрузчиком!"));
            return false;
        }
        if (!uartWriteChecked(taskAddress, segment)) {
            emit ShowProgress(0, QStringLiteral("Программа загрузилась некорректно"));
            return false;
        }
    }
    return true;
}

bool cmsisdap::uartWriteChecked(quint32 address, const QByteArray& segment)
{
    Crc16Register written;
    written.feed(segment);
    _uartWriteMemory(address, segment);
    const QByteArray readBack = _uartReadMemory(address, static_cast<quint32>(segment.size()));
    Crc16Register read;
    read.feed(readBack);
    qDebug().noquote() << "Program CRC = " + hex4(written.raw());
    qDebug().noquote() << "Read CRC = " + hex4(read.raw());
    // Equal registers are not enough: a failed read-back of a zero-filled segment leaves both
    // at 0. The bytes themselves decide.
    return readBack == segment;
}

bool cmsisdap::uartVerifyReadBack(bool& uartStarted, QByteArray& readBack)
{
    if (!uartStarted) {
        if (!uartLoaderStart())
            return false;
        uartStarted = true;
    }
    readBack = _uartReadMemory(taskAddress, taskSize);
    return true;
}

bool cmsisdap::nextImageSegment(quint32& address, QByteArray& data)
{
    if (fileKind == 1)
        return hex.nextSegment(address, data);
    if (fileKind == 2)
        return elf.nextSegment(address, data);
    data.clear();
    return false;
}

void cmsisdap::closeImageReader()
{
    if (fileKind == 1)
        hex.close();
    else if (fileKind == 2)
        elf.close();
    fileKind = 0;
}
