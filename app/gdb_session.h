#pragma once

// One GDB client's conversation with the core: each packet's answer, the run of the core
// between a resume and its stop (with the stop reply), semihosting calls met on the way, the
// monitor commands and GDB's load into flash. The server (app/gdb_server.h) carries the bytes.

#include <QByteArray>
#include <QMap>
#include <QVector>
#include <QString>
#include <functional>
#include <optional>

#include "app/gdb_flash.h"
#include "target/core_control.h"

class LoaderSession;
struct FlashLoaderInfo;

class GdbSession
{
public:
    struct Hooks
    {
        // Semihosting output: the bytes and whether they go to standard error.
        std::function<void(const QByteArray&, bool)> console;
        // A line for the server's user (a tagged text).
        std::function<void(const QString&)> line;
    };
    struct Reply
    {
        bool send = true;  // false: no answer now (the core runs, or none is due)
        QByteArray payload;
        bool endClient = false;  // the client is done (detach)
    };

    GdbSession(CoreControl& core, LoaderSession& loaderSession, const FlashLoaderInfo& loader, GdbFlashLoad& flash,
               Hooks hooks);

    // The core halted and set up for debugging (HardFault caught).
    bool attach();
    // Breakpoints and watchpoints gone, the core running free.
    void detach();

    Reply handle(const QByteArray& packet);
    bool running() const { return isRunning; }
    // While the core runs: its stop reply once it has stopped (semihosting calls are served and
    // the core resumed meanwhile).
    std::optional<QByteArray> poll();
    // Ctrl-C: the running core is halted; poll gives the stop reply.
    void interrupt();
    // The last target access failed (the server says so and checks the probe).
    bool takeFailure(QString& what);
    bool noAckMode() const { return noAck; }

private:
    Reply query(const QByteArray& packet);
    Reply vPacket(const QByteArray& packet);
    QByteArray readRegisters();
    QByteArray writeRegisters(const QByteArray& hex);
    QByteArray readRegister(const QByteArray& args);
    QByteArray writeRegister(const QByteArray& args);
    QByteArray readMemory(const QByteArray& args);
    QByteArray writeMemory(const QByteArray& args, bool binary);
    QByteArray breakpoint(const QByteArray& packet);
    QByteArray monitor(const QByteArray& hexCommand);
    QByteArray crc(const QByteArray& args);
    Reply resume(bool stepping);
    Reply vCont(const QByteArray& actions);
    QByteArray stopReply();
    // With the stop registers read (kStopRegisters' order).
    QByteArray stopReply(const QVector<quint32>& regs);
    QByteArray stopReplyAfterHalt(const QVector<quint32>& regs);
    // A semihosting call at the PC: served, the PC past it (in regs too). True when it was one;
    // `exitReply` holds a W packet when the program ended.
    bool serveSemihosting(QVector<quint32>& regs, QByteArray& exitReply);
    bool readRegisterValue(int gdbNumber, quint32& value);
    bool writeRegisterValue(int gdbNumber, quint32 value);
    QByteArray fail(const QString& what);
    // Where r0, r1 and pc stand in the stop registers read at every halt.
    static constexpr int kStopR0 = 0, kStopR1 = 1, kStopPc = 5;
    // Target memory; small reads of flash come from a copy of its aligned chunk, kept until the
    // core next runs (nothing but our own load changes flash while it is halted).
    QByteArray targetMemory(quint32 address, quint32 length);
    void forgetFlashCopies() { flashChunks.clear(); }

    CoreControl& core;
    LoaderSession& loaderSession;
    const FlashLoaderInfo& loader;
    GdbFlashLoad& flash;
    Hooks hooks;
    bool attached = false;
    bool noAck = false;
    bool isRunning = false;
    bool interrupted = false;
    QByteArray lastStop = "T05";  // the stop reply's signal and reason, or an exit
    QString failure;
    QMap<quint32, QByteArray> flashChunks;
};
