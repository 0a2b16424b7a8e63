#include "tosser/process.h"

#include "tosser/tosser.h"

#include <cstdio>

namespace tosser {

void processMessage(Tosser& t, ftn::PacketReader& reader) {
    CurrentMessage& m = t.message;
    ftn::readMessageFields(reader, m.packed);
    if (t.testMode) {
        ftn::printMessageHeaderLine(t.out, m.packed);
        t.out.print("To:%s\n", m.packed.toUserName.c_str());
        t.out.print("From:%s\n", m.packed.fromUserName.c_str());
        t.out.print("Title:%s\n", m.packed.subject.c_str());
    }
    std::string text;
    m.textLength = static_cast<long>(ftn::readText(reader, text, TEXT_LIMIT)) + 1;
}

std::string viaDateText() {
    platform::TimeParts t = platform::utcTime(platform::now());
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " %02d/%02d/%02d %02d:%02d:%02d", t.year - 1900, t.month,
                  t.day, t.hour, t.minute, t.second);
    return buffer;
}

} // namespace tosser
