#pragma once

#include <QByteArray>

// The broadcast catalogue as a CAN database (DBC) text, so that other CAN
// tools decode the batteries' frames with this program's names, scales,
// offsets and units: one message per frame kind and battery id 0..27.
// The text is Latin-1, as those tools expect.
class DbcExport
{
public:
    static QByteArray text();

    // The DBC start bit (most significant bit, big-endian numbering) of a
    // signal whose least significant bit the catalogue names.
    static int motorolaStartBit(int lsbStartBit, int bitLength);
};
