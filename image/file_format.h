#pragma once

#include <QIODevice>
#include <QString>
#include <optional>

// The forms of the files Vexlo reads (firmware) and writes (data read back).
enum class FileFormat {
    ByName,  // as the file's name says
    Hex,
    Elf,
    Bin,
    Srec,
};

// How a firmware file is read: only the last three characters of its name count, compared
// case-sensitively with "hex" and "HEX" (so "x.Hex" is read as ELF, and "xhex" as HEX).
bool isHexFileName(const QString& fileName);

// The form a name gives: HEX by the rule above, raw binary for ".bin" and S-records for ".srec",
// ".s19", ".s28", ".s37" and ".mot" (those suffixes in any letter case); ByName for every other
// name, which a firmware file reads as ELF and a read writes as HEX.
FileFormat formatOfName(const QString& fileName);

// What a firmware file whose name leaves it to the ELF reader plainly holds: Hex or Srec when
// its first line that is not blank (within the first 4 KB) is a record of that kind in form (its
// faults are the reader's to name), Elf otherwise. The device must be open; it is left open.
FileFormat formatOfContent(QIODevice& device);

// The form a firmware file is read in: `chosen` when the user named one, else by its name and,
// where the name leaves it to the ELF reader, by its content.
FileFormat firmwareFormat(QIODevice& file, const QString& fileName, FileFormat chosen);

// The form a read writes: `chosen` when the user named one, else by the name (HEX when the name
// says nothing).
FileFormat outputFormat(const QString& fileName, FileFormat chosen);

// A firmware file and how to read it: its form, and for a raw binary the address of its first
// byte.
struct FirmwareForm
{
    FileFormat format = FileFormat::ByName;
    std::optional<quint32> loadAddress;
};
