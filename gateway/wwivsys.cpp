// Start-up against the WWIV installation. CONFIG.DAT is opened in the current directory (the
// BBS's main directory); the other system files live behind CONFIG.DAT's data directory. The
// files are opened for reading and writing although they are only read here, as WWIV's own
// programs do: a file that cannot be opened that way counts as missing.
#include "gateway/wwivsys.h"

#include "gateway/gateway.h"
#include "gateway/users.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace gateway {
namespace {

constexpr int EARLIEST_YEAR = 1988;

// "C:\" and the current directory, in DOS form.
std::string startLocation() {
    std::string dir = platform::currentDirectory();
    std::size_t start = dir.find_first_not_of('/');
    std::string location = std::string(1, platform::currentDrive()) + ":\\";
    for (char c : dir.substr(start == std::string::npos ? dir.size() : start))
        location.push_back(c == '/' ? '\\' : c);
    return location;
}

// Reads up to `size` bytes from the start of a system file into `bytes` (zero beyond the end
// of a short file). False, after the "NOT FOUND" message, when the file cannot be opened or
// read: a file that cannot be read is as good as missing.
bool readSystemFile(Gateway& g, const std::string& path, std::string& bytes, std::size_t size) {
    int error = 0;
    platform::File file = platform::File::openReadWrite(path, error);
    bool ok = file.isOpen();
    if (ok) {
        bytes.assign(size, '\0');
        std::size_t got = file.readAt(0, bytes.data(), size);
        ok = file.error() == 0;
        bytes.resize(got);
        file.close();
    }
    if (!ok) {
        g.out.print("%s NOT FOUND.\n", path.c_str());
        g.fail(STATUS_SETUP);
    }
    return ok;
}

// `sayShort`: a file shorter than the record is said on standard error.
template <typename Record>
bool readRecord(Gateway& g, const std::string& path, Record& record, bool sayShort = false) {
    std::string bytes;
    if (!readSystemFile(g, path, bytes, Record::SIZE)) return false;
    record.assign(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // What a short file leaves out reads as zeros: empty directories and settings, which would
    // show up only as puzzling messages later.
    if (sayShort && bytes.size() < Record::SIZE)
        g.out.printErr("%s holds %zu bytes, less than the %zu of its record: the "
                       "directories and settings it should give are missing\n",
                       path.c_str(), bytes.size(), Record::SIZE);
    return true;
}

// BBSDATA.NET is optional: without it the WWIVnet system list stays empty.
void loadNetSystems(Gateway& g, const std::string& path) {
    int error = 0;
    platform::File file = platform::File::openReadWrite(path, error);
    if (!file.isOpen()) return;
    long length = file.length();
    std::string bytes(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    bytes.resize(file.readAt(0, bytes.data(), bytes.size()));
    file.close();
    g.wwiv.netSystems = wwiv::splitRecords<wwiv::WwivNetSystem>(bytes, bytes.size());
}

// USER.LST is read and written in 700-byte records; a WWIV that declares another record length
// would have its user file corrupted by every write-back.
bool userRecordLengthFits(Gateway& g) {
    std::uint16_t length = g.wwiv.config.userRecordLength();
    if (length == 0 || length == wwiv::USER_SIZE) return true;
    g.out.printErr("CONFIG.DAT declares user records of %u bytes; only %u-byte records can be "
                   "read and written safely.\n",
                   static_cast<unsigned>(length), static_cast<unsigned>(wwiv::USER_SIZE));
    g.fail(STATUS_SETUP);
    return false;
}

} // namespace

void loadWwivSystem(Gateway& g) {
    WwivSystem& w = g.wwiv;
    w.startLocation = startLocation();
    closeUserFile(g);

    if (platform::localTime(platform::now()).year < EARLIEST_YEAR) {
        g.out.print("You need to set the date & time before running the unpacker.\n");
        g.fail(STATUS_SETUP);
        return;
    }
    if (!readRecord(g, "CONFIG.DAT", w.config, true)) return;
    if (!userRecordLengthFits(g)) return;

    if (!g.checkMode) platform::deleteFile(w.config.tempDir() + "INPUT.MSG");

    const std::string dataDir = w.config.dataDir();
    if (!readRecord(g, dataDir + "STATUS.DAT", w.status)) return;

    std::string subs;
    if (!readSystemFile(g, dataDir + "SUBS.DAT", subs, wwiv::MAX_SUBS * wwiv::SUB_SIZE)) return;
    w.subs = wwiv::splitRecords<wwiv::WwivSubboard>(subs, wwiv::MAX_SUBS);

    loadNetSystems(g, dataDir + "BBSDATA.NET");

    if (!readSystemFile(g, dataDir + "DIRS.DAT", w.dirs, wwiv::MAX_DIRS * wwiv::DIR_SIZE)) return;

    resetCurrentUser(g);
}

bool saveStatus(Gateway& g) {
    const std::string path = g.wwiv.config.dataDir() + "STATUS.DAT";
    int error = 0;
    // The import writes STATUS.DAT twice a post: the file stays open for the run instead of
    // being opened for every write.
    platform::File& file = g.statusFile;
    if (!file.isOpen()) file = platform::File::openReadWrite(path, error);
    bool ok = file.isOpen() && file.writeAt(0, g.wwiv.status.data(), wwiv::STATUS_SIZE);
    // Not a reason to stop the run, but the sysop must know that the serial numbers on disk
    // fell behind the posts.
    if (!ok) {
        int e = error ? error : file.error();
        g.out.printErr("could not write %s. errno=%d (%s)\n", path.c_str(), e,
                       platform::errorText(e).c_str());
        file.close();
    }
    return ok;
}

} // namespace gateway

namespace gateway {

void keepSerialAbove(Gateway& g, const wwiv::SubIndex& sub) {
    const std::uint32_t was = g.wwiv.status.nextMessageSerial();
    if (!wwiv::raiseNextSerial(g.wwiv.status, sub)) return;
    g.out.printErr("%sSTATUS.DAT gives the next message serial as %u, but sub %s holds serial %u: "
                   "corrected to %u\n",
                   g.wwiv.config.dataDir().c_str(), static_cast<unsigned>(was),
                   sub.fileName.c_str(), static_cast<unsigned>(wwiv::highestSerial(sub)),
                   static_cast<unsigned>(g.wwiv.status.nextMessageSerial()));
    saveStatus(g);
}

} // namespace gateway
