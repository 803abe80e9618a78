#pragma once

// The start of each test function that runs pluginsetup: a new application folder, and the fake
// machine below it where the configured 3D applications live. A test class keeps one as m_app
// and reaches the folder through it as through a pointer.

#include "tests/support/appfolder.h"

#include <QString>

#include <memory>

class FreshAppFolder
{
public:
    // Drops the folder of the test function before and makes a new one; false when the new one
    // is not usable, and errorString() says why.
    bool reset(bool withCpuType = true);
    QString errorString() const;

    AppFolder &operator*() const { return *m_app; }
    AppFolder *operator->() const { return m_app.get(); }
    // "machine" below the current folder. The same string object across resets, so that a test
    // class may keep a reference to it.
    const QString &machine() const { return m_machine; }

private:
    std::unique_ptr<AppFolder> m_app;
    QString m_machine;
};
