// USER.LST: user n is the 700-byte record at n x 700. The file is opened on first use and kept
// open for the run; after a failed read or write it is opened once more for a retry and then
// closed, so the next use starts afresh. Posting rights come from the logged-in user's record
// against each sub's read level, minimum age and access mask.
#include "gateway/users.h"

#include "gateway/gateway.h"
#include "platform/files.h"

#include <cerrno>

namespace gateway {

std::string userFilePath(const Gateway& g) {
    return g.wwiv.config.dataDir() + "USER.LST";
}

namespace {

long recordOffset(int number) {
    return static_cast<long>(number) * static_cast<long>(wwiv::USER_SIZE);
}

bool openUserFile(Gateway& g, int& error) {
    g.userFile = platform::File::openReadWrite(userFilePath(g), error);
    return g.userFile.isOpen();
}

// Opens USER.LST for a write, creating it when it does not exist.
bool openUserFileForWrite(Gateway& g) {
    int error = 0;
    g.userFile = platform::File::openReadWrite(userFilePath(g), error);
    if (!g.userFile.isOpen() && error == ENOENT)
        g.userFile = platform::File::create(userFilePath(g), error);
    return g.userFile.isOpen();
}

// True when the file holds the whole record of user `number`.
bool holdsUser(Gateway& g, int number) {
    return number >= 0 &&
           g.userFile.length() >= recordOffset(number) + static_cast<long>(wwiv::USER_SIZE);
}

bool readRecord(Gateway& g, int number, wwiv::WwivUser& user) {
    std::size_t got = g.userFile.readAt(recordOffset(number), user.data(), wwiv::USER_SIZE);
    return got == wwiv::USER_SIZE && g.userFile.error() == 0;
}

bool writeRecord(Gateway& g, int number, const wwiv::WwivUser& user) {
    return g.userFile.seek(recordOffset(number)) && g.userFile.write(user.data(), wwiv::USER_SIZE);
}

void markUnread(wwiv::WwivUser& user) {
    user.setInactiveFlags(1);
}

} // namespace

UserReadResult readUser(Gateway& g, int number, wwiv::WwivUser& user) {
    UserReadResult r;
    if (!g.userFile.isOpen() && !openUserFile(g, r.error)) {
        markUnread(user);
        r.result = UserRead::NO_FILE;
        return r;
    }
    if (!holdsUser(g, number)) {
        markUnread(user);
        g.out.print("Logging in a deleted or invalid user number\n");
        r.result = UserRead::NO_RECORD;
        r.records = g.userFile.length() / static_cast<long>(wwiv::USER_SIZE);
        return r;
    }
    bool ok = readRecord(g, number, user);
    g.currentSecurityLevel = user.securityLevel();
    if (ok) return r;

    r.result = UserRead::FAILED;
    if (!openUserFile(g, r.error)) {
        markUnread(user);
        return r;
    }
    if (!holdsUser(g, number)) {
        markUnread(user);
        closeUserFile(g);
        return r;
    }
    if (readRecord(g, number, user)) {
        g.currentSecurityLevel = user.securityLevel();
        r.result = UserRead::READ;
    } else {
        g.out.print("COULDN'T READ USER.\n");
        // Whatever the failed read left must not pass for this user.
        markUnread(user);
    }
    closeUserFile(g);
    return r;
}

void writeUser(Gateway& g, int number, const wwiv::WwivUser& user) {
    if (number < 0) return; // no record of USER.LST has this number
    if ((g.userFile.isOpen() || openUserFileForWrite(g)) && writeRecord(g, number, user)) return;
    if (!openUserFileForWrite(g) || !writeRecord(g, number, user))
        g.out.print("COULDN'T WRITE USER.\n");
    closeUserFile(g);
}

void closeUserFile(Gateway& g) {
    g.userFile.close();
}

void buildAccessibleSubs(Gateway& g) {
    g.accessibleSubs.fill(-1);
    const wwiv::WwivUser& user = g.currentUser;
    std::size_t numbered = 0; // subs reached by number, placed before the hot-key subs
    std::size_t placed = 0;
    for (int i = 0; i < g.wwiv.subCount() && placed < ACCESSIBLE_SLOTS; ++i) {
        const wwiv::WwivSubboard& sub = g.wwiv.subs[static_cast<std::size_t>(i)];
        bool accessible = true;
        if (user.securityLevel() < sub.readSl()) {
            accessible = false;
            if (g.traceMode)
                g.out.print("Access to %d denied because of read-SL.  Needed %d, had %d\n", i,
                            sub.readSl(), user.securityLevel());
        }
        if (user.age() < sub.minAge()) {
            accessible = false;
            if (g.traceMode)
                g.out.print("Access to %d denied because of age.  Needed %d, had %d\n", i,
                            sub.minAge(), user.age());
        }
        if (sub.accessMask() != 0 && (user.accessBits() & sub.accessMask()) == 0) {
            accessible = false;
            if (g.traceMode)
                g.out.print("Access to %d denied because of AR.  Needed %x(mapped)\n", i,
                            sub.accessMask());
        }
        if (!accessible) continue;
        if (sub.key() != 0) {
            g.accessibleSubs[placed] = i;
        } else {
            for (std::size_t at = placed; at > numbered; --at)
                g.accessibleSubs[at] = g.accessibleSubs[at - 1];
            g.accessibleSubs[numbered++] = i;
        }
        ++placed;
    }
}

void resetCurrentUser(Gateway& g) {
    readUser(g, 1, g.currentUser);
    g.currentUserNumber = 1;
}

} // namespace gateway
