#include "installer/hosts/houdinienv.h"
#include "installer/hosts/mayausersetup.h"

#include <QDebug>

// Not built yet: both report failure so that no run claims an integration it did not make.
namespace hosts {

int copyMayaUserSetup(const QString &, const QString &)
{
    qDebug() << "Maya start-up integration is not available in this build";
    return 1;
}

int editHoudiniEnv(const QString &, const QString &)
{
    return 1;
}

} // namespace hosts
