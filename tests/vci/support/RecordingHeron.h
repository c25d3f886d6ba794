#pragma once

#include "HeronPipe.h"

#include <QByteArray>
#include <QVector>
#include <functional>
#include <memory>
#include <mutex>

// A USB adapter stand-in inside the test process: its device path under the
// adapter's interface class and four pipes. It records every frame write
// and command packet and answers commands as `answer` says.
class RecordingHeron
{
public:
    enum Pipe
    {
        FramesIn,
        FramesOut,
        RepliesIn,
        CommandsOut
    };

    // Registers the adapter as the next member of the interface class.
    explicit RecordingHeron(const QByteArray &name = "0");
    ~RecordingHeron();

    QVector<QByteArray> frameWrites() const;
    QVector<QByteArray> commands() const;
    void clear();

    // The adapter's side.
    void sendRecords(const QByteArray &records);
    void sendReply(const QByteArray &packet);
    void unplug();

    // The reply packet for a command, empty for none. The default accepts
    // every command with the payload of defaultPayload().
    std::function<QByteArray(const QByteArray &command)> answer;

    static QByteArray reply(uint8_t code, const QByteArray &payload, bool accepted = true);
    static QByteArray defaultPayload(const QByteArray &command);
    static QByteArray command(uint8_t code, const QByteArray &payload);
    static QByteArray dataRecord(uint8_t channel, uint32_t id, uint8_t flags, const QByteArray &payload,
                                 uint32_t timestamp = 0);
    static QByteArray statusRecord(uint8_t channel, uint8_t flags, const QByteArray &bytes);

    std::shared_ptr<HeronPipe> pipes[4];
    const std::string path;

private:
    mutable std::mutex mMutex;
    QVector<QByteArray> mFrameWrites;
    QVector<QByteArray> mCommands;
};
