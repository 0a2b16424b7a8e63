// USER.LST records and posting rights: reading and writing user n at n x 700 with WWIV's retry
// paths, and the list of subs the logged-in user may reach.
#pragma once

#include "wwiv/records.h"

namespace gateway {

struct Gateway;

// Reads user `number` into `user` and sets the current security level. A user that cannot be
// read shows as inactiveFlags 1.
void readUser(Gateway& g, int number, wwiv::WwivUser& user);
// Stores `user` as user `number`.
void writeUser(Gateway& g, int number, const wwiv::WwivUser& user);
void closeUserFile(Gateway& g);
// Rebuilds g.accessibleSubs for g.currentUser: numbered subs first, then hot-key subs.
void buildAccessibleSubs(Gateway& g);
// Reads user 1 as the current user.
void resetCurrentUser(Gateway& g);

} // namespace gateway
