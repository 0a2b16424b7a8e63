// A small WWIV installation in the current directory for the gateway's fuzz targets: CONFIG.DAT
// naming DATA\, MSGS\ and TEMP\, STATUS.DAT with serial 1, the named subs (block storage, 254
// posts at most), DIRS.DAT, and USER.LST with user 1 at security level 50 and the scan mask.
#pragma once

#include "tests/fuzz/fuzzdir.h"
#include "wwiv/msgbase.h"
#include "wwiv/records.h"

#include <sys/stat.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace fuzzbbs {

inline std::string view(const auto& record) {
    return std::string(record.view());
}

inline void writeInstallation(std::initializer_list<const char*> subNames, std::uint32_t scanMask) {
    for (const char* d : {"DATA", "MSGS", "TEMP"})
        ::mkdir(d, 0700);
    wwiv::WwivConfig config;
    config.setDataDir("DATA\\");
    config.setMessageDir("MSGS\\");
    config.setTempDir("TEMP\\");
    fuzzdir::writeBytes("CONFIG.DAT", view(config));
    wwiv::WwivStatus status;
    status.setNextMessageSerial(1);
    fuzzdir::writeBytes("DATA/STATUS.DAT", view(status));
    std::string subs;
    for (const char* name : subNames) {
        wwiv::WwivSubboard sub;
        sub.setFileName(name);
        sub.setMaxMessages(254);
        sub.setStorageType(wwiv::STORAGE_BLOCKS);
        subs += view(sub);
    }
    fuzzdir::writeBytes("DATA/SUBS.DAT", subs);
    fuzzdir::writeBytes("DATA/DIRS.DAT", std::string(wwiv::DIR_SIZE, '\0'));
    wwiv::WwivUser user;
    user.setSecurityLevel(50);
    if (scanMask) user.setScanMask(scanMask);
    fuzzdir::writeBytes("DATA/USER.LST", view(wwiv::WwivUser{}) + view(user));
}

} // namespace fuzzbbs
