// The WWIV tool's message base commands, all through the wwiv storage layer the gateway uses:
//   tidewwiv posts DIR SUB                         a sub's posts: header fields, then the text
//   tidewwiv check DIR [SUB]                       checks the message base of one sub or all
//   tidewwiv post DIR SUB USER TITLE TEXTFILE [TO] posts as BBS user USER would
// DIR is the BBS's main directory (CONFIG.DAT there); SUB is a sub's file name or its number.
#pragma once

#include "platform/console.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tidewwiv {

// Lists the posts of a sub on standard output. Returns an exit status.
int listPosts(const std::string& dir, const std::string& sub, platform::Console& console);

// Checks the message base of one sub (or of every sub when `sub` is empty): every post's text
// is there, each type 2 chain stays inside the .DAT file and ends properly, no block is used
// twice, and the table marks no block in use that no post holds (reported apart: space lost by
// an interrupted save, not damage). Prints one line per problem and a summary per sub; returns
// EXIT_ERROR when a problem was found.
int checkMessageBase(const std::string& dir, const std::string& sub, platform::Console& console);

struct PostRequest {
    std::string sub; // file name or number
    int user = 1;    // USER.LST number of the writer
    std::string title;
    std::string body; // the text as typed; line ends LF, CR LF or CR
    std::string to;   // recipient line, empty for none; may carry "@net/node" and markers
};

// Stores a post the way WWIV does for a BBS user: the text with the writer's "NAME #N" line,
// the date line and a "To:" line, the post header with the next serial, room made in a full sub.
int writePost(const std::string& dir, const PostRequest& request, platform::Console& console);

// The stored text of a post written on the BBS: "NAME #N", the date as WWIV writes it
// ("Wed Jan 02 02:03:55 1980", local time), "To: " and the recipient when there is one, then the
// body with CR LF line ends, and a Ctrl-Z.
std::string wwivPostText(std::string_view sender, std::int64_t time, std::string_view to,
                         std::string_view body);

int runPosts(const std::vector<std::string>& args, platform::Console& console);
int runCheck(const std::vector<std::string>& args, platform::Console& console);
int runPost(const std::vector<std::string>& args, platform::Console& console);

} // namespace tidewwiv
