#pragma once

#include "SRecordImage.h"

#include <QByteArray>

// The battery's side of the record upgrade: request boot (answered with the
// boot version), inquire (takes the check value), erase, the file's lines
// streamed as ASCII in 8-character frames (each completed line answered),
// and finish, which checks the streamed text against the check value and
// as S-records. Each call returns the answer's data, or nothing when no
// answer is due.
class RecordReceiver
{
public:
    static constexpr char Accepted = 0x55;

    QByteArray requestBoot(const QByteArray &bootVersion);
    QByteArray inquire(const QByteArray &data);
    QByteArray erase();
    QByteArray data(const QByteArray &data);
    QByteArray finish();
    static QByteArray refusal();

    // Lines completed so far since erase.
    int lineCount() const { return m_lines; }
    // After a successful finish: the first bytes of the new image.
    QByteArray header(int size) const { return m_image.header(size); }

private:
    bool m_erased = false;
    quint32 m_checkValue = 0;
    QByteArray m_text;
    int m_lines = 0;
    SRecordImage m_image;
};
