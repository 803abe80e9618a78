#pragma once

// A child process that swaps two names with renameat2(RENAME_EXCHANGE) in a loop, to race a
// check of a path against its use: a sub-folder and a link to a foreign folder, say.

#include <QString>

#include <sys/types.h>

class Swapper
{
public:
    Swapper(const QString &first, const QString &second);
    ~Swapper();
    Swapper(const Swapper &) = delete;
    Swapper &operator=(const Swapper &) = delete;

    bool isRunning() const { return m_pid > 0; }
    // Kills the child; the two names are left in whichever order the last swap gave.
    void stop();

private:
    pid_t m_pid = -1;
};
