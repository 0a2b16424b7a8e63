// USER.LST records and posting rights: reading and writing user n at n x 700 with WWIV's retry
// paths, and the list of subs the logged-in user may reach.
#pragma once

#include "wwiv/records.h"

#include <string>

namespace gateway {

struct Gateway;

// How a read of a user record went.
enum class UserRead {
    READ,
    NO_FILE,   // USER.LST cannot be opened (error says why)
    NO_RECORD, // USER.LST is shorter than the record (missing, empty or cut)
    FAILED,    // the record could not be read
};
struct UserReadResult {
    UserRead result = UserRead::READ;
    int error = 0;    // NO_FILE: the errno of the open
    long records = 0; // NO_RECORD: the whole records USER.LST holds
};

// Reads user `number` into `user` and sets the current security level. A user that cannot be
// read shows as inactiveFlags 1.
UserReadResult readUser(Gateway& g, int number, wwiv::WwivUser& user);
// The path of USER.LST.
std::string userFilePath(const Gateway& g);
// Stores `user` as user `number`.
void writeUser(Gateway& g, int number, const wwiv::WwivUser& user);
void closeUserFile(Gateway& g);
// Rebuilds g.accessibleSubs for g.currentUser: numbered subs first, then hot-key subs.
void buildAccessibleSubs(Gateway& g);
// Reads user 1 as the current user.
void resetCurrentUser(Gateway& g);

} // namespace gateway
