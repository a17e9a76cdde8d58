#include "app/gdb_server.h"

#include "app/console_streams.h"
#include "app/gdb_session.h"
#include "app/gdb_texts.h"
#include "target/target_session.h"

using namespace gdbtexts;

namespace {
constexpr int kExitProbeLost = 1;
}  // namespace

GdbServer::GdbServer(TargetSession& targetSession, GdbSession& gdbSession, QObject* parent)
    : QObject(parent), target(targetSession), session(gdbSession)
{
    connect(&server, &QTcpServer::newConnection, this, &GdbServer::onNewConnection);
    // The run is watched as fast as the probe answers: every poll is one exchange.
    poller.setInterval(0);
    connect(&poller, &QTimer::timeout, this, &GdbServer::pollCore);
}

bool GdbServer::listen(const QHostAddress& address, quint16 port)
{
    if (!server.listen(address, port)) {
        writeLine(errorStream(), kListenFailed.arg(address.toString()).arg(port).arg(server.errorString()));
        return false;
    }
    writeLine(outputStream(), kListening.arg(server.serverAddress().toString()).arg(server.serverPort()));
    return true;
}

void GdbServer::onNewConnection()
{
    while (QTcpSocket* incoming = server.nextPendingConnection()) {
        if (client) {
            writeLine(errorStream(), kClientRefused.arg(incoming->peerAddress().toString()));
            incoming->abort();
            incoming->deleteLater();
            continue;
        }
        client = incoming;
        reader = gdbrsp::PacketReader();
        lastSent.clear();
        connect(client, &QTcpSocket::readyRead, this, &GdbServer::onReadyRead);
        connect(client, &QTcpSocket::disconnected, this, &GdbServer::onDisconnected);
        writeLine(outputStream(), kClientConnected.arg(client->peerAddress().toString()));
        if (!session.attach()) {
            writeLine(errorStream(), kAttachFailed);
            reportFailures();
            endClient();
        }
    }
}

void GdbServer::onReadyRead()
{
    if (!client)
        return;
    reader.feed(client->readAll());
    while (client) {
        const std::optional<gdbrsp::Event> event = reader.next();
        if (!event)
            break;
        switch (event->kind) {
        case gdbrsp::Event::Ack: break;
        case gdbrsp::Event::Nack:
            if (!session.noAckMode() && !lastSent.isEmpty())
                client->write(lastSent);
            break;
        case gdbrsp::Event::BadChecksum:
            if (!session.noAckMode())
                client->write("-");
            break;
        case gdbrsp::Event::Interrupt: session.interrupt(); break;
        case gdbrsp::Event::Packet: {
            const bool acknowledge = !session.noAckMode();
            if (acknowledge)
                client->write("+");
            const GdbSession::Reply reply = session.handle(event->payload);
            if (reply.send)
                send(reply.payload);
            if (session.running())
                poller.start();
            reportFailures();
            if (reply.endClient)
                endClient();
            break;
        }
        }
    }
}

void GdbServer::pollCore()
{
    const std::optional<QByteArray> stop = session.poll();
    if (!session.running())
        poller.stop();
    if (stop && client)
        send(*stop);
    reportFailures();
}

void GdbServer::send(const QByteArray& payload)
{
    if (!client)
        return;
    lastSent = gdbrsp::frame(payload);
    client->write(lastSent);
    client->flush();
}

// A failed target access is told to the user; a probe that has gone ends the server.
void GdbServer::reportFailures()
{
    QString what;
    if (!session.takeFailure(what))
        return;
    if (!target.lost()) {
        writeLine(errorStream(), kTargetFailed.arg(what));
        return;
    }
    writeLine(errorStream(), kProbeLost);
    poller.stop();
    if (client) {
        client->flush();
        client->disconnectFromHost();
    }
    emit ended(kExitProbeLost);
}

void GdbServer::endClient()
{
    poller.stop();
    if (client)
        client->disconnectFromHost();
}

void GdbServer::onDisconnected()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (socket != client) {
        if (socket)
            socket->deleteLater();
        return;
    }
    poller.stop();
    // A client that went away without detaching leaves the core running free.
    if (!target.lost())
        session.detach();
    client->deleteLater();
    client = nullptr;
    writeLine(outputStream(), kClientLeft);
}

void GdbServer::stop()
{
    poller.stop();
    if (client) {
        disconnect(client, nullptr, this, nullptr);
        if (!target.lost())
            session.detach();
        client->flush();
        client->abort();
        client->deleteLater();
        client = nullptr;
    }
    server.close();
}
