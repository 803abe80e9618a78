#include "launcher/channel/pipeserver.h"

#include "launcher/channel/channelpeer.h"
#include "launcher/channel/commandchannel.h"
#include "platform/useridentity.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>

namespace launcher {

namespace {

// What one read takes of a connection: a command is a few bytes.
constexpr DWORD ReadBytes = 65536;
// Many starts at once each wait in WaitNamedPipe for a free instance; the system's buffers
// hold what each wrote.
constexpr DWORD PipeBufferBytes = 4096;
// One wait watches the stop, the listener and the connections; the system allows 64 handles.
constexpr size_t MaxConnections = MAXIMUM_WAIT_OBJECTS - 2;
// A connection that has said nothing for this long is closed: a sender writes right after it
// connects, and a silent one must not hold an instance of the pipe for ever.
constexpr ULONGLONG SilentConnectionMs = 1000;

QString fullName(const QString &name)
{
    return QStringLiteral("\\\\.\\pipe\\") + name;
}

const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

QString lastError(const char *what)
{
    return QLatin1String(what) + QStringLiteral(": error ") + QString::number(GetLastError());
}

// Only the user's own processes may open the pipe; a pipe from another machine is never served.
void *userOnlySecurity()
{
    const QByteArray sid = platform::processUserSid(GetCurrentProcess());
    if (sid.isEmpty())
        return nullptr;
    wchar_t *sidText = nullptr;
    if (!ConvertSidToStringSidW(PSID(const_cast<char *>(sid.constData())), &sidText))
        return nullptr;
    const QString descriptor = QStringLiteral("D:P(A;;GA;;;") + QString::fromWCharArray(sidText) + QLatin1Char(')');
    LocalFree(sidText);
    PSECURITY_DESCRIPTOR security = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(descriptor), SDDL_REVISION_1, &security, nullptr))
        return nullptr;
    return security;
}

bool sameUserAs(DWORD pid)
{
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return false;
    const QByteArray user = platform::processUserSid(process);
    CloseHandle(process);
    return !user.isEmpty() && user == platform::processUserSid(GetCurrentProcess());
}

} // namespace

// One instance of the pipe with its pending operation: the listener's connect or a
// connection's read.
struct PipeServer::Instance
{
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE event = nullptr;
    OVERLAPPED overlapped = {};
    bool pending = false;
    QByteArray buffer;
    ULONGLONG silentUntil = 0;
};

PipeServer::PipeServer()
    : m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    , m_security(userOnlySecurity())
{
}

PipeServer::~PipeServer()
{
    closeAll();
    if (m_stop)
        CloseHandle(HANDLE(m_stop));
    if (m_security)
        LocalFree(m_security);
}

PipeServer::Opened PipeServer::listen(const QString &name)
{
    closeAll();
    m_name = name;
    m_error.clear();
    if (!m_stop || !m_security) {
        m_error = QStringLiteral("no security descriptor for the user's pipe");
        return Opened::Failed;
    }
    if (startListener(true))
        return Opened::Listening;
    return GetLastError() == ERROR_ACCESS_DENIED ? Opened::HeldElsewhere : Opened::Failed;
}

// A new instance of the pipe waiting for a start to connect. The first is made with
// FILE_FLAG_FIRST_PIPE_INSTANCE, so that the name is never served by two processes; later ones
// join it while an instance of this server stays open.
bool PipeServer::startListener(bool first)
{
    auto listener = std::make_unique<Instance>();
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, m_security, FALSE};
    listener->pipe = CreateNamedPipeW(wide(fullName(m_name)),
                                      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                                      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                      PIPE_UNLIMITED_INSTANCES, PipeBufferBytes, PipeBufferBytes, 0, &attributes);
    if (listener->pipe == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        m_error = lastError("CreateNamedPipe");
        SetLastError(error);
        return false;
    }
    listener->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    listener->overlapped.hEvent = listener->event;
    if (!ConnectNamedPipe(listener->pipe, &listener->overlapped)) {
        const DWORD error = GetLastError();
        if (error == ERROR_IO_PENDING) {
            listener->pending = true;
        } else if (error == ERROR_PIPE_CONNECTED) {
            // A start connected between the two calls: no completion will come for it.
            SetEvent(listener->event);
        } else {
            m_error = lastError("ConnectNamedPipe");
            drop(listener);
            return false;
        }
    } else {
        SetEvent(listener->event);
    }
    m_listener = std::move(listener);
    return true;
}

void PipeServer::startRead(Instance &connection)
{
    connection.buffer.resize(int(ReadBytes));
    connection.pending = true;
    // Done at once or later, the event tells: it is set on every completion.
    if (!ReadFile(connection.pipe, connection.buffer.data(), ReadBytes, nullptr, &connection.overlapped)
        && GetLastError() != ERROR_IO_PENDING) {
        connection.pending = false;
        // Nothing pending: the wait finds the event set and the next look drops it.
        SetEvent(connection.event);
    }
}

// Waits for the pending operation to be over before its buffer and event go.
void PipeServer::drop(std::unique_ptr<Instance> &instance)
{
    if (!instance)
        return;
    if (instance->pending) {
        CancelIoEx(instance->pipe, &instance->overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(instance->pipe, &instance->overlapped, &ignored, TRUE);
    }
    if (instance->pipe != INVALID_HANDLE_VALUE) {
        DisconnectNamedPipe(instance->pipe);
        CloseHandle(instance->pipe);
    }
    if (instance->event)
        CloseHandle(instance->event);
    instance.reset();
}

void PipeServer::closeAll()
{
    drop(m_listener);
    for (std::unique_ptr<Instance> &connection : m_connections)
        drop(connection);
    m_connections.clear();
}

// Only the user's own process may take the channel away.
bool PipeServer::isHandOver(const Instance &connection, const QByteArray &bytes) const
{
    if (bytes != commandMessage(HandOverName))
        return false;
    ULONG pid = 0;
    return GetNamedPipeClientProcessId(connection.pipe, &pid) && pid != 0 && sameUserAs(pid);
}

PipeServer::End PipeServer::serve(const std::function<void(const QByteArray &)> &receive)
{
    std::vector<HANDLE> handles;
    for (;;) {
        handles.clear();
        handles.push_back(HANDLE(m_stop));
        // At the limit, starts wait in WaitNamedPipe until a connection ends.
        const bool accepting = m_listener && m_connections.size() < MaxConnections;
        if (accepting)
            handles.push_back(m_listener->event);
        const size_t firstConnection = handles.size();
        DWORD timeout = INFINITE;
        const ULONGLONG now = GetTickCount64();
        for (const std::unique_ptr<Instance> &connection : m_connections) {
            handles.push_back(connection->event);
            const ULONGLONG left = connection->silentUntil > now ? connection->silentUntil - now : 0;
            timeout = std::min<DWORD>(timeout, DWORD(left));
        }
        const DWORD woken = WaitForMultipleObjects(DWORD(handles.size()), handles.data(), FALSE, timeout);
        if (woken == WAIT_OBJECT_0) {
            closeAll();
            return End::Stopped;
        }
        if (woken == WAIT_TIMEOUT) {
            const ULONGLONG at = GetTickCount64();
            for (std::unique_ptr<Instance> &connection : m_connections) {
                if (connection->silentUntil <= at)
                    drop(connection);
            }
            m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), nullptr), m_connections.end());
            continue;
        }
        if (woken >= WAIT_OBJECT_0 + handles.size()) {
            m_error = lastError("WaitForMultipleObjects");
            closeAll();
            return End::Failed;
        }
        const size_t index = woken - WAIT_OBJECT_0;
        if (accepting && index == 1) {
            DWORD ignored = 0;
            const bool connected = !m_listener->pending
                    || GetOverlappedResult(m_listener->pipe, &m_listener->overlapped, &ignored, FALSE)
                    || GetLastError() == ERROR_PIPE_CONNECTED;
            m_listener->pending = false;
            std::unique_ptr<Instance> taken = std::move(m_listener);
            if (connected) {
                taken->silentUntil = GetTickCount64() + SilentConnectionMs;
                startRead(*taken);
                m_connections.push_back(std::move(taken));
            }
            // The next listener joins while an instance of this server is still open.
            const bool listening = startListener(false);
            if (!connected)
                drop(taken);
            if (!listening) {
                closeAll();
                return End::Failed;
            }
            continue;
        }
        std::unique_ptr<Instance> &connection = m_connections[index - firstConnection];
        DWORD got = 0;
        const bool read = connection->pending
                && GetOverlappedResult(connection->pipe, &connection->overlapped, &got, FALSE);
        connection->pending = false;
        if (!read || got == 0) {
            // Closed by the sender, or broken.
            drop(connection);
            m_connections.erase(m_connections.begin() + ptrdiff_t(index - firstConnection));
            continue;
        }
        const QByteArray bytes = connection->buffer.left(int(got));
        if (isHandOver(*connection, bytes)) {
            closeAll();
            return End::HandedOver;
        }
        receive(bytes);
        connection->silentUntil = GetTickCount64() + SilentConnectionMs;
        startRead(*connection);
    }
}

void PipeServer::wake()
{
    if (m_stop)
        SetEvent(HANDLE(m_stop));
}

bool PipeServer::sleepUnlessWoken(int msecs)
{
    return WaitForSingleObject(HANDLE(m_stop), DWORD(std::max(0, msecs))) == WAIT_OBJECT_0;
}

bool PipeServer::askHolderToHandOver(const QString &name, int msecs, QString *error)
{
    const QString pipeName = fullName(name);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 2 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
        pipe = CreateFileW(wide(pipeName), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                           nullptr);
        if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY)
            WaitNamedPipeW(wide(pipeName), DWORD(std::max(0, msecs)));
        else if (pipe == INVALID_HANDLE_VALUE)
            break;
    }
    if (pipe == INVALID_HANDLE_VALUE) {
        // Nobody serves the name: it is free.
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return true;
        *error = lastError("CreateFile");
        return false;
    }
    const ChannelPeer peer{qintptr(pipe)};
    bool letGo = false;
    if (!peer.isSameUser()) {
        *error = QStringLiteral("the process that serves the pipe is not this user's");
    } else {
        const QByteArray message = commandMessage(HandOverName);
        OVERLAPPED overlapped = {};
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD done = 0;
        bool written = WriteFile(pipe, message.constData(), DWORD(message.size()), nullptr, &overlapped)
                || GetLastError() == ERROR_IO_PENDING;
        written = written && GetOverlappedResult(pipe, &overlapped, &done, TRUE) && done == DWORD(message.size());
        // The holder answers nothing: it closes its end once it has let go of every instance.
        char answer = 0;
        if (!written) {
            *error = lastError("WriteFile");
        } else if (ReadFile(pipe, &answer, 1, nullptr, &overlapped) || GetLastError() == ERROR_IO_PENDING) {
            if (WaitForSingleObject(overlapped.hEvent, DWORD(std::max(0, msecs))) != WAIT_OBJECT_0) {
                CancelIoEx(pipe, &overlapped);
                *error = QStringLiteral("the instance that holds the pipe did not let go of it within %1 ms").arg(msecs);
            } else {
                letGo = !GetOverlappedResult(pipe, &overlapped, &done, FALSE);
            }
            GetOverlappedResult(pipe, &overlapped, &done, TRUE);
        } else {
            letGo = true;
        }
        CloseHandle(overlapped.hEvent);
    }
    CloseHandle(pipe);
    return letGo;
}

} // namespace launcher
