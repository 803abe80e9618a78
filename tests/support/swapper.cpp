/*
 * Forks a child that exchanges two names without pause until stop() or the destructor kills and
 * reaps it.
 */
#include "tests/support/swapper.h"

#include <QFile>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

Swapper::Swapper(const QString &first, const QString &second)
{
    const QByteArray a = QFile::encodeName(first);
    const QByteArray b = QFile::encodeName(second);
    m_pid = ::fork();
    if (m_pid == 0) {
        for (;;)
            ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE);
    }
}

Swapper::~Swapper()
{
    stop();
}

void Swapper::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        // Makes a second stop(), such as the destructor's, do nothing instead of signalling a
        // process id that may be reused.
        m_pid = -1;
    }
}
