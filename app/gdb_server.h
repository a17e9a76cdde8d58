#pragma once

// The debug server: GDB's remote protocol over TCP on one address and port, one client at a
// time (a second connection is closed at once while the first goes on), the core run polled
// between the client's bytes so that Ctrl-C reaches it. When the client leaves, the core runs
// free and the server waits for the next one.

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "app/gdb_packet.h"

class GdbSession;
class TargetSession;

class GdbServer : public QObject
{
    Q_OBJECT
public:
    GdbServer(TargetSession& target, GdbSession& session, QObject* parent = nullptr);

    bool listen(const QHostAddress& address, quint16 port);
    // Ctrl+C: the client's core left running free, the client closed.
    void stop();

signals:
    // The probe is gone: nothing more can be done (exit code).
    void ended(int exitCode);

private slots:
    void onNewConnection();
    void onReadyRead();
    void onDisconnected();
    void pollCore();

private:
    void send(const QByteArray& payload);
    void reportFailures();
    void endClient();

    TargetSession& target;
    GdbSession& session;
    QTcpServer server;
    QPointer<QTcpSocket> client;
    gdbrsp::PacketReader reader;
    QTimer poller;
    QByteArray lastSent;  // sent again when the client asks (acknowledgement mode)
};
