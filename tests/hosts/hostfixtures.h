#pragma once

// Small helpers shared by the host integration tests.

#include "tests/support/fixtures.h"

#include <QString>

// Dates the file back one day, so that a rewrite shows in its modification time.
bool ageFile(const QString &path);
QString modificationStamp(const QString &path);
