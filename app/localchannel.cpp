/*
 * Carries byte streams over Unix-domain stream sockets using plain POSIX calls. LocalChannelServer
 * binds a socket file only its owner can use, accepts waiting connections and hands each one out
 * as a LocalChannel it owns; serve() drives that channel from the event loop through read and
 * write notifiers. A channel from connectTo has no notifiers and is driven by the blocking waits,
 * which poll the descriptor themselves. In both cases incoming bytes collect in m_in until
 * readLine takes them, and outgoing ones sit in m_out until the kernel accepts them.
 */
#include "app/localchannel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

// One recv asks for at most this much; receive loops until the socket has nothing more.
const qint64 kReadChunk = 64 * 1024;
// A connect that finds the server's queue full tries again after this long.
const int kConnectRetryMs = 10;
// How long hanging up waits for queued bytes when no event loop sends them.
const int kHangUpFlushMs = 1000;

// Fails for an empty path and for one whose encoded bytes would fill sun_path to its end, since
// the zeroed last byte must stay as the terminator.
bool toAddress(const QString &path, sockaddr_un &address)
{
    const QByteArray encoded = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

// poll() for one descriptor, going on after a signal with what is left of the time.
int pollFor(int fd, short events, const QDeadlineTimer &deadline)
{
    // Returns the ready events (non-zero), 0 on timeout or -1 on another error. A deadline of
    // forever has a remaining time of -1, which poll takes as waiting without end.
    for (;;) {
        pollfd entry{fd, events, 0};
        const int result = ::poll(&entry, 1, int(qMin<qint64>(deadline.remainingTime(), INT_MAX)));
        if (result < 0 && errno == EINTR)
            continue;
        return result > 0 ? entry.revents : result;
    }
}

} // namespace

LocalChannel::LocalChannel(QObject *parent) : QObject(parent) {}

// Quiet, so no disconnected signal comes from an object being destroyed.
LocalChannel::~LocalChannel()
{
    hangUp(true);
}

// A relative name lives in QDir::tempPath(), so "tool" becomes "/tmp/tool" when TMPDIR is unset.
// listen and connectTo both go through this, so both ends agree on the path.
QString LocalChannel::socketPath(const QString &name)
{
    return QDir::isAbsolutePath(name) ? name : QDir::tempPath() + '/' + name;
}

// Closes any earlier connection quietly first. The socket is non-blocking, so a full server queue
// gives EAGAIN, which is retried every 10 ms until the deadline.
bool LocalChannel::connectTo(const QString &name, int timeoutMs)
{
    hangUp(true);
    sockaddr_un address;
    if (!toAddress(socketPath(name), address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            break;
        if (errno == EINTR)
            continue;
        // The server's queue of new connections is full: it is busy, not gone.
        if (errno == EAGAIN && !deadline.hasExpired()) {
            ::poll(nullptr, 0, int(qMin<qint64>(kConnectRetryMs, deadline.remainingTime())));
            continue;
        }
        ::close(fd);
        return false;
    }
    m_fd = fd;
    // m_in is cleared here rather than in hangUp, so bytes from the old connection stay readable
    // until a new connection is made.
    m_in.clear();
    m_out.clear();
    m_closing = false;
    return true;
}

// The write notifier starts off; updateNotifiers switches it on only while m_out holds bytes,
// since a writable socket would otherwise fire it without pause.
void LocalChannel::serve(int fd)
{
    m_fd = fd;
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &LocalChannel::readable);
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &LocalChannel::writable);
}

// A value of zero or less means no limit. With a limit of 100 and 100 bytes waiting, receive stops
// and the read notifier stays off until readLine makes room.
void LocalChannel::setReadLimit(qint64 bytes)
{
    m_readLimit = bytes;
    updateNotifiers();
}

// Takes up to and including the first newline, or everything buffered when there is none, cut at
// maxBytes when positive. From "ab\ncd" it returns "ab\n" with maxBytes 0, and "ab" with 2.
QByteArray LocalChannel::readLine(qint64 maxBytes)
{
    const int end = m_in.indexOf('\n');
    qint64 size = end < 0 ? m_in.size() : end + 1;
    if (maxBytes > 0)
        size = qMin(size, maxBytes);
    const QByteArray line = m_in.left(int(size));
    m_in.remove(0, int(size));
    updateNotifiers();
    return line;
}

// Sends what it can at once. The rest waits for the write notifier on a served channel, or for a
// blocking wait on a client.
void LocalChannel::write(const QByteArray &bytes)
{
    if (m_fd < 0 || m_closing)
        return;
    m_out += bytes;
    if (send()) {
        updateNotifiers();
    } else if (m_readNotifier) {
        hangUp();
    } else {
        // A client still reads what the peer said before it hung up (a refusal sent
        // before the request was read); the reading then ends at the hang-up.
        m_out.clear();
    }
}

// Sends queued output while it waits, so a request still in m_out reaches the peer. Returns true
// only when new bytes arrived, even if the peer then hung up; a timeout, or a hang-up with no new
// bytes, gives false.
bool LocalChannel::waitForReadyRead(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_fd >= 0) {
        const short events = POLLIN | (m_out.isEmpty() ? 0 : POLLOUT);
        const int ready = pollFor(m_fd, events, deadline);
        if (ready <= 0)
            return false;
        if ((ready & POLLOUT) && !send()) {
            hangUp();
            return false;
        }
        // Hang-up and error conditions go through receive too; its recv of zero bytes, or its
        // failure, is what detects the closed end.
        if (ready & (POLLIN | POLLHUP | POLLERR)) {
            const qint64 before = m_in.size();
            const bool open = receive();
            const bool arrived = m_in.size() > before;
            if (!open)
                hangUp();
            if (arrived)
                emit readyRead();
            if (arrived || !open)
                return arrived;
        }
    }
    return false;
}

// True only when m_out is empty and the channel is still open. A timeout leaves the rest queued; a
// send failure closes the channel.
bool LocalChannel::waitForBytesWritten(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_fd >= 0 && !m_out.isEmpty()) {
        const int ready = pollFor(m_fd, POLLOUT, deadline);
        if (ready <= 0)
            return false;
        if (!send()) {
            hangUp();
            return false;
        }
    }
    return m_fd >= 0;
}

bool LocalChannel::peerHasClosed() const
{
    if (m_fd < 0)
        return true;
    // A peer that closed its end entirely (not one that only finished sending) leaves
    // POLLHUP on ours.
    pollfd entry{m_fd, 0, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR));
}

// A client flushes for up to a second, then closes. A served channel with output left stops
// reading and lets writable() close it once m_out is empty.
void LocalChannel::disconnectFromPeer()
{
    if (m_fd < 0)
        return;
    if (!m_readNotifier)
        waitForBytesWritten(kHangUpFlushMs);
    if (m_out.isEmpty() || !m_readNotifier) {
        hangUp();
        return;
    }
    m_closing = true;
    updateNotifiers();
}

// Unlike disconnectFromPeer, this drops queued bytes and emits disconnected at once.
void LocalChannel::abort()
{
    m_out.clear();
    hangUp();
}

void LocalChannel::readable()
{
    // A slot on readyRead may delete or close this channel, so nothing is touched once the pointer
    // is null or the descriptor is gone.
    const QPointer<LocalChannel> alive(this);
    const qint64 before = m_in.size();
    const bool open = receive();
    if (m_in.size() > before)
        emit readyRead();
    if (!alive || m_fd < 0)
        return;
    if (!open)
        hangUp();
    else
        updateNotifiers();
}

void LocalChannel::writable()
{
    if (!send()) {
        hangUp();
        return;
    }
    if (m_out.isEmpty() && m_closing)
        hangUp();
    else
        updateNotifiers();
}

// True while the peer is open, meaning the loop ended at the read limit or on EAGAIN; false at end
// of stream or on an error. With a limit of 100 and 40 bytes buffered, one recv asks for at most
// 60 bytes.
bool LocalChannel::receive()
{
    while (m_fd >= 0 && (m_readLimit <= 0 || m_in.size() < m_readLimit)) {
        const qint64 room = m_readLimit > 0 ? qMin(kReadChunk, m_readLimit - m_in.size()) : kReadChunk;
        const int start = m_in.size();
        m_in.resize(start + int(room));
        const ssize_t got = ::recv(m_fd, m_in.data() + start, size_t(room), MSG_DONTWAIT);
        // A failed recv appends nothing, so m_in shrinks back to its old size.
        m_in.resize(start + int(qMax<ssize_t>(got, 0)));
        if (got > 0)
            continue;
        if (got < 0 && errno == EINTR)
            continue;
        return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// True when everything went out or the kernel's buffer is full for now; false on any other error.
// MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of SIGPIPE.
bool LocalChannel::send()
{
    while (m_fd >= 0 && !m_out.isEmpty()) {
        const ssize_t sent = ::send(m_fd, m_out.constData(), size_t(m_out.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            m_out.remove(0, int(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

void LocalChannel::updateNotifiers()
{
    if (m_fd < 0 || !m_readNotifier)
        return;
    m_readNotifier->setEnabled(!m_closing && (m_readLimit <= 0 || m_in.size() < m_readLimit));
    m_writeNotifier->setEnabled(!m_out.isEmpty());
}

// m_in is kept, so bytes received before the hang-up can still be taken with readLine.
void LocalChannel::hangUp(bool quietly)
{
    if (m_fd < 0)
        return;
    // Off before the descriptor goes; deleted later, as this may run in their own signal.
    for (QSocketNotifier **notifier : {&m_readNotifier, &m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    ::close(m_fd);
    m_fd = -1;
    m_out.clear();
    m_closing = false;
    if (!quietly)
        emit disconnected();
}

LocalChannelServer::LocalChannelServer(QObject *parent) : QObject(parent) {}

// Removes the socket file only if listen succeeded. Channels the server accepted are its QObject
// children.
LocalChannelServer::~LocalChannelServer()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    ::unlink(QFile::encodeName(m_path).constData());
}

bool LocalChannelServer::listen(const QString &name)
{
    if (m_fd >= 0)
        return false;
    const QString path = LocalChannel::socketPath(name);
    // Bound under another name, made the owner's alone, then put in place: at no moment is
    // there a socket at `path` that others could reach. (Where the longer name does not fit
    // a socket address, in place: the peer check still keeps others out.)
    sockaddr_un address;
    // For example, "/tmp/tool" is bound as "/tmp/tool.new", set to mode 0600, then renamed over
    // "/tmp/tool".
    QString bound = path + QStringLiteral(".new");
    if (!toAddress(bound, address)) {
        bound = path;
        if (!toAddress(bound, address))
            return false;
    }
    const QByteArray pathBytes = QFile::encodeName(path);
    // bind fails when a file already exists at the name, so leftovers at either name are removed
    // first.
    const QByteArray boundBytes = QFile::encodeName(bound);
    ::unlink(pathBytes.constData());
    ::unlink(boundBytes.constData());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // Each step runs only if the one before it succeeded; listen comes last, so no connection
    // queues before the file is private and in place.
    const bool ready = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
                       ::chmod(boundBytes.constData(), S_IRUSR | S_IWUSR) == 0 &&
                       (bound == path || ::rename(boundBytes.constData(), pathBytes.constData()) == 0) &&
                       ::listen(fd, SOMAXCONN) == 0;
    if (!ready) {
        ::close(fd);
        ::unlink(boundBytes.constData());
        return false;
    }
    m_fd = fd;
    m_path = path;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalChannelServer::acceptPending);
    return true;
}

void LocalChannelServer::acceptPending()
{
    for (;;) {
        // Loops until accept4 fails, so one notifier event takes every waiting connection.
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // ECONNABORTED means a client left before it was accepted; the loop goes on to the
            // next one.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN: all taken; anything else: the next connection tries again
        }
        auto *channel = new LocalChannel(this);
        channel->serve(fd);
        emit newConnection(channel);
    }
}
