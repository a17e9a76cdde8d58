#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QObject>

// ELF reader for firmware files and loader images.
class elfFile : public QObject
{
    Q_OBJECT
public:
    static constexpr quint32 kNoSymbol = 0xFFFFFFFF;
    enum SymbolType : quint8 { SymbolNoType = 0, SymbolObject = 1, SymbolFunction = 2 };

    explicit elfFile(QObject* parent = nullptr);

    bool open(QIODevice* device);
    void close();
    quint32 loadSize() const;
    quint32 entryPoint() const;
    quint32 findSymbol(const QString& name, quint8 type) const;
    bool nextSegment(quint32& address, QByteArray& data);
};
