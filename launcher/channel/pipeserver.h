#pragma once

// The running instance's end of the command channel on Windows: the user's named pipe, served
// by one thread that sleeps until a start connects, a connection sends something or the
// instance stops.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace launcher {

class PipeServer
{
public:
    enum class Opened {
        Listening,
        // Another process serves the name: an instance before this one, or a squatter.
        HeldElsewhere,
        Failed,
    };
    enum class End {
        // wake() was called.
        Stopped,
        // A process of this user asked for the channel (an update restart): every handle of
        // the pipe is closed, so that it can make the pipe its own.
        HandedOver,
        Failed,
    };

    PipeServer();
    ~PipeServer();
    PipeServer(const PipeServer &) = delete;
    PipeServer &operator=(const PipeServer &) = delete;

    // Makes the pipe's first instance: the name is this process's alone while it serves it,
    // never shared with an older instance that would take half of the connections.
    Opened listen(const QString &name);
    // Accepts and reads until wake() or a hand-over, each message handed to receive as read.
    End serve(const std::function<void(const QByteArray &)> &receive);
    // Ends serve() and every later sleep; any thread may call it.
    void wake();
    // Sleeps msecs unless woken; true when woken.
    bool sleepUnlessWoken(int msecs);
    QString error() const { return m_error; }

    // Asks the process that serves name to hand the pipe over and waits at most msecs until it
    // has let go; true then, or when nobody serves the name. False with the reason otherwise
    // (not this user's, busy, still held).
    static bool askHolderToHandOver(const QString &name, int msecs, QString *error);

private:
    struct Instance;

    bool startListener(bool first);
    void startRead(Instance &connection);
    void drop(std::unique_ptr<Instance> &instance);
    void closeAll();
    bool isHandOver(const Instance &connection, const QByteArray &bytes) const;

    QString m_name;
    QString m_error;
    void *m_stop = nullptr;
    void *m_security = nullptr;
    std::unique_ptr<Instance> m_listener;
    std::vector<std::unique_ptr<Instance>> m_connections;
};

} // namespace launcher
