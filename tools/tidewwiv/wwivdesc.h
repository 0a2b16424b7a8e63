// The WWIV tool's description of an installation: a short text, one record per line, from which
// `tidewwiv create` builds CONFIG.DAT, STATUS.DAT, SUBS.DAT, USER.LST, DIRS.DAT and BBSDATA.NET.
//
//   # comment (so is a blank line)
//   system messages=MSGS\ data=DATA\ temp=TEMP\ number=0 userlength=700
//   level 10 posts=20
//   status localposts=0 serial=1
//   sub GENERAL name="General chat" key=A readsl=10 postsl=20 age=0 access=0x3
//       maxmsgs=50 storage=2 nettype=0 anony=0              (one line in the file)
//   user 2 name=NODE104 sl=50 age=30 access=0x1 restrict=0x20 scan=0x7 lastread=0:5,1:7
//       posts=0 today=0 read=0 netposts=0 deleted           (one line in the file)
//   netsystem 1 phone=555-1212 name="Other BBS"
//   dirs 1
//
// Subs are numbered in the order of their lines; a user line gives the user number. Numbers
// are decimal or 0x hexadecimal; a value with blanks is written in double quotes; a setting
// without "=" is set to 1.
#pragma once

#include "wwiv/records.h"

#include <map>
#include <string>
#include <vector>

namespace tidewwiv {

struct WwivDescription {
    wwiv::WwivConfig config;
    wwiv::WwivStatus status;
    std::vector<wwiv::WwivSubboard> subs;
    std::map<int, wwiv::WwivUser> users; // by user number
    std::vector<wwiv::WwivNetSystem> netSystems;
    int dirCount = 1;
};

// The description before any line: the directories MSGS\, DATA\ and TEMP\, 700-byte user records.
WwivDescription defaultDescription();

// Reads a description. False with `problem` ("line N: ...") at the first bad line.
bool parseDescription(const std::string& text, WwivDescription& description, std::string& problem);

} // namespace tidewwiv
