#pragma once

#include "logging/Destination.h"

#include <QObject>
#include <functional>

namespace Logging {

// Passes each line to a function and, unless it is a Trace line, to the
// logMessageReady signal.
class FunctorDestination : public QObject, public Destination
{
    Q_OBJECT
public:
    using Function = std::function<void(const LogMessage &)>;

    explicit FunctorDestination(Function function);
    FunctorDestination(QObject *receiver, const char *member);

    void write(const LogMessage &message) override;
    bool isValid() override { return true; }
    QString type() const override { return QStringLiteral("functor"); }

signals:
    void logMessageReady(const LogMessage &message);

private:
    Function mFunction;
};

} // namespace Logging
