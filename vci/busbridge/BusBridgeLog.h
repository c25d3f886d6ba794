#pragma once

#include <QLoggingCategory>

// The library's log lines go to Qt's message handler under this category.
Q_DECLARE_LOGGING_CATEGORY(lcBusBridge)
