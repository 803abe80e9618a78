#include "tests/support/freshappfolder.h"

bool FreshAppFolder::reset(bool withCpuType)
{
    // The old folder goes first, so that a test never sees its predecessor's machine.
    m_app.reset();
    m_machine.clear();
    m_app = std::make_unique<AppFolder>(withCpuType);
    if (!m_app->isValid())
        return false;
    m_machine = m_app->filePath("machine");
    return true;
}

QString FreshAppFolder::errorString() const
{
    return m_app ? m_app->errorString() : QStringLiteral("no application folder made yet");
}
