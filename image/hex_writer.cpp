#include "image/hex_writer.h"

#include "image/hex_record.h"
#include "image/srec_record.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// The platform's own call that waits until the file's data are on the disk.
bool syncedToDisk(QFileDevice& file)
{
#ifdef _WIN32
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle) != 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

}  // namespace

void HexWriter::setOutputDevice(QSaveFile* target) { output = target; }

bool HexWriter::writeHex(quint32 address, const QByteArray& data) { return writeData(FileFormat::Hex, address, data); }

// Unbuffered, so that a write the disk refuses part way shows in its count here: commit() sees
// failed writes, but not a failed flush of a buffer, and it ignores the answer of its sync to
// disk, where a disk that takes the bytes late (a network folder) reports its failure. A
// cancelled file is removed by commit(). Record files are text (their line ends the platform's),
// a raw binary file is not.
bool HexWriter::writeData(FileFormat format, quint32 address, const QByteArray& data)
{
    const QIODevice::OpenMode textMode = format == FileFormat::Bin ? QIODevice::NotOpen : QIODevice::Text;
    if (!output || !output->open(QIODevice::WriteOnly | textMode | QIODevice::Unbuffered))
        return false;
    const QByteArray text = format == FileFormat::Bin    ? data
                            : format == FileFormat::Srec ? srecord::fileText(address, data)
                                                         : hexrecord::fileText(address, data);
    if (output->write(text) != text.size() || !syncedToDisk(*output))
        output->cancelWriting();
    return output->commit();
}
