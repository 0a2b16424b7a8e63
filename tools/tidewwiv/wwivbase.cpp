// The installation as the WWIV tool's message base commands see it.
#include "tools/tidewwiv/wwivbase.h"

#include "platform/files.h"
#include "platform/names.h"
#include "tools/tidewwiv/wwivcreate.h"

#include <cctype>

namespace tidewwiv {
namespace {

// Loads an installation's records into one Installation and lends them to the message base
// commands. CONFIG.DAT has to be read first, because its directory fields give the paths of
// STATUS.DAT and SUBS.DAT; findSub and openMessageBase then work on the loaded copy. The status
// record in memory is shared state: a serial drawn through the message base comes from it, and the
// record is written back to disk at each draw.
bool readRecordFile(const std::string& path, std::string& bytes, platform::Console& console) {
    int error = 0;
    if (platform::readWholeFile(path, bytes, error)) return true;
    reportReadFailure(console, path, error);
    return false;
}

} // namespace

bool isDecimal(const std::string& text) {
    // Five digits at most keep std::stoi in findSub within int: 99999 is the largest number it can
    // meet.
    if (text.empty() || text.size() > 5) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool loadInstallation(const std::string& dir, Installation& inst, platform::Console& console) {
    inst.dir = dir;
    std::string bytes;
    if (!readRecordFile(underBbs(dir, "CONFIG.DAT"), bytes, console)) return false;
    inst.config.assign(bytes);
    // File names are appended straight to these paths, so the directory text in CONFIG.DAT must
    // bring its own trailing separator.
    inst.dataPath = underBbs(dir, inst.config.dataDir());
    inst.messagePath = underBbs(dir, inst.config.messageDir());
    if (!readRecordFile(inst.dataPath + "STATUS.DAT", bytes, console)) return false;
    inst.status.assign(bytes);
    if (!readRecordFile(inst.dataPath + "SUBS.DAT", bytes, console)) return false;
    inst.subs = wwiv::splitRecords<wwiv::WwivSubboard>(bytes, bytes.size());
    return true;
}

int findSub(const Installation& inst, const std::string& sub, platform::Console& console) {
    // A word of one to five digits is taken as a number only and never compared with file names.
    if (isDecimal(sub)) {
        int number = std::stoi(sub);
        // Numbers count from 0: with three subs, 0 to 2 are found and 3 falls through to the
        // message.
        if (number < static_cast<int>(inst.subs.size())) return number;
    } else {
        for (std::size_t i = 0; i < inst.subs.size(); ++i)
            if (platform::equalsNoCase(inst.subs[i].fileName(), sub)) return static_cast<int>(i);
    }
    console.printErr("tidewwiv: no sub %s in %sSUBS.DAT\n", sub.c_str(), inst.dataPath.c_str());
    return -1;
}

bool saveInstallationStatus(Installation& inst, wwiv::StorageFailure& failure) {
    std::string path = inst.dataPath + "STATUS.DAT";
    int error = 0;
    platform::File file = platform::File::openReadWrite(path, error);
    bool ok = file.isOpen() && file.write(inst.status.data(), wwiv::WwivStatus::SIZE);
    if (file.isOpen()) {
        bool closed = file.close();
        // Taken after the close, so it covers a failed write or close; a file that did not open
        // keeps the error openReadWrite set.
        if (!ok || !closed) error = file.error();
        ok = ok && closed;
    }
    if (!ok) failure = {error, path};
    return ok;
}

wwiv::MessageBase openMessageBase(Installation& inst) {
    wwiv::MessageBase base;
    base.messageDir = inst.messagePath;
    base.dataDir = inst.dataPath;
    // The callback holds `inst` by reference, so the Installation must outlive the returned base
    // and every copy of it.
    base.takeSerial = [&inst](std::uint32_t& serial, wwiv::StorageFailure& failure) {
        serial = wwiv::drawNextSerial(inst.status);
        return saveInstallationStatus(inst, failure);
    };
    return base;
}

void reportReadFailure(platform::Console& console, const std::string& path, int error) {
    console.printErr("tidewwiv: cannot read %s. errno=%d (%s)\n", path.c_str(), error,
                     platform::errorText(error).c_str());
}

void reportFailure(platform::Console& console, const char* what, const wwiv::MessageBase& base) {
    console.printErr("tidewwiv: %s: %s errno=%d (%s)\n", what, base.lastFailure.path.c_str(),
                     base.lastFailure.error, platform::errorText(base.lastFailure.error).c_str());
}

} // namespace tidewwiv
