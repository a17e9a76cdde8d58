#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <optional>

#include "image/firmware_reader.h"

// Raw binary firmware files: the file's bytes are one segment, loaded from the address the user
// gives (the file carries none). Without an address the file is refused.
class binFile : public FirmwareReader
{
public:
    void setLoadAddress(std::optional<quint32> address) { loadAddress = address; }

    bool open(QIODevice* device) override;
    void close() override;
    QString checkImage(quint32& size) override;
    QString formLine() const override;
    QString sizeLine(quint32 size) const override;
    // The whole file every time; false, as there is never a second segment.
    bool nextSegment(quint32& address, QByteArray& data) override;

private:
    QIODevice* device = nullptr;
    std::optional<quint32> loadAddress;
};
