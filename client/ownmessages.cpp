#include "client/ownmessages.h"

#include <QLoggingCategory>

namespace client {

namespace {

QLoggingCategory::CategoryFilter rulesFilter = nullptr;

// Named, not asked for: the filter also runs while the default category itself is being made.
void keepDefaultCategory(QLoggingCategory *category)
{
    if (rulesFilter)
        rulesFilter(category);
    if (qstrcmp(category->categoryName(), "default") == 0) {
        for (QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg})
            category->setEnabled(type, true);
    }
}

} // namespace

void keepOwnMessages()
{
    rulesFilter = QLoggingCategory::installFilter(keepDefaultCategory);
}

} // namespace client
