#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QVariant>

// One entry of a slave's command queue, worked off by the service's send
// timer: sent when at the head, then waited for until answered or timed out.
struct CanCommand
{
    enum Type
    {
        SendOnce = 0,     // sent, then removed at once
        BootVersion = 8,  // boot-version query
        ImageUpgrade = 9, // firmware image upgrade job
    };
    enum Status
    {
        NotSent = 0,
        Waiting = 1,
        Answered = 2,
    };
    static constexpr int DefaultTimeoutMs = 500;

    int type = SendOnce;
    quint32 identifier = 0;
    QByteArray data;
    int status = NotSent;
    QElapsedTimer sentAt; // started when sent
    int timeoutMs = DefaultTimeoutMs;
    int retries = 0;
    QVariant extra;
};
