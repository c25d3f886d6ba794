#pragma once

namespace Logging {

// The adapter libraries report through Qt's message handler under
// categories "orvalix.<library>" (which interface a channel opened, why one
// failed). This handler puts those lines into the program's log as well;
// every other message goes on to the handler installed before.
class LibraryMessages
{
public:
    static void install();
};

} // namespace Logging
