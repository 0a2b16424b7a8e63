// `tidewwiv posts` and `tidewwiv post`: a sub's posts listed, and a post stored as a BBS user's,
// both through the wwiv storage layer.
#include "tools/tidewwiv/wwivposts.h"

#include "platform/clock.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/runlock.h"
#include "tools/tidewwiv/tidewwiv.h"
#include "tools/tidewwiv/wwivbase.h"
#include "tools/tidewwiv/wwivcreate.h"
#include "wwiv/posttext.h"

#include <algorithm>
#include <optional>

namespace tidewwiv {
namespace {

// How long a post waits for a gateway run that holds the BBS, as a second quaymark run would.
constexpr int POST_LOCK_WAIT_SECONDS = 300;

// The text as WWIV stores it, one "  | " line per CR LF line; every other control byte and every
// byte above 0x7E is shown as <XX>.
void printStoredText(const std::string& text, platform::Console& out) {
    std::string line;
    auto flush = [&] {
        out.print("  | %s\n", line.c_str());
        line.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            flush();
            ++i;
        } else if (c < 0x20 || c > 0x7E) {
            line += platform::formatText("<%02X>", c);
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    if (!line.empty()) flush();
}

std::string timeText(std::uint32_t time) {
    platform::TimeParts t = platform::utcTime(time);
    return platform::formatText("%04d-%02d-%02d %02d:%02d:%02d UTC", t.year, t.month, t.day, t.hour,
                                t.minute, t.second);
}

std::string whereStored(wwiv::MessageBase& base, const wwiv::MessagePointer& text,
                        const std::string& fileName) {
    switch (text.storageType()) {
    case wwiv::STORAGE_BLOCKS: {
        std::string blocks;
        for (int block : wwiv::chainBlocks(base.table, text.location()))
            blocks += " " + std::to_string(block);
        return "blocks" + (blocks.empty() ? std::string(" none") : blocks);
    }
    case wwiv::STORAGE_MESSAGE_DIR:
    case wwiv::STORAGE_SUB_DIR:
        return "file " + wwiv::messageFilePath(base, text, fileName);
    default:
        return platform::formatText("location %u", static_cast<unsigned>(text.location()));
    }
}

// The post's text as the export reads it, shown line by line. A text stored by name lies in
// the file the sub's file name names, which the gateway opens in the BBS's directory.
void printPost(wwiv::MessageBase& base, int n, const std::string& fileName,
               const std::string& bbsDir, platform::Console& out) {
    const wwiv::WwivPostHeader& post = base.sub.posts[static_cast<std::size_t>(n)];
    wwiv::MessagePointer pointer = post.text();
    out.print("Post %d \"%s\"\n", n, post.title().c_str());
    out.print("  status 0x%02x  anonymous %u  from user %u on system %u  serial %u\n",
              post.status(), post.anonymous(), post.senderUser(), post.senderSystem(),
              static_cast<unsigned>(post.serial()));
    out.print("  posted %u (%s)\n", static_cast<unsigned>(post.postedTime()),
              timeText(post.postedTime()).c_str());
    // The text is opened first: the block table it reads says where the text is stored.
    const bool named = pointer.storageType() == wwiv::STORAGE_NAMED_FILE;
    wwiv::PostTextReader reader;
    wwiv::PostTextOpen opened =
        wwiv::openPostText(base, reader, pointer, named ? underBbs(bbsDir, fileName) : fileName);
    if (named)
        out.print("  text type 255, at offset %u of the named file %s\n",
                  static_cast<unsigned>(pointer.location()), fileName.c_str());
    else
        out.print("  text type %u, %s\n", pointer.storageType(),
                  whereStored(base, pointer, fileName).c_str());
    std::string text;
    switch (opened) {
    case wwiv::PostTextOpen::NoText:
        return;
    case wwiv::PostTextOpen::NotFound:
        out.print("  (text not found)\n");
        return;
    case wwiv::PostTextOpen::Failed:
        break;
    case wwiv::PostTextOpen::Opened:
        if (wwiv::readRestOfPostText(reader, text)) {
            printStoredText(text, out);
            return;
        }
        base.lastFailure = wwiv::StorageFailure{reader.error, reader.input().path(), false};
        break;
    }
    out.print("  (text cannot be read: %s errno=%d: %s)\n", base.lastFailure.path.c_str(),
              base.lastFailure.error, platform::errorText(base.lastFailure.error).c_str());
}

// Sakamoto's weekday rule: 0 is Sunday.
int weekday(int year, int month, int day) {
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

std::string dateLine(std::int64_t time) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    platform::TimeParts t = platform::localTime(time);
    return platform::formatText("%s %s %02d %02d:%02d:%02d %04d",
                                days[weekday(t.year, t.month, t.day)], months[t.month - 1], t.day,
                                t.hour, t.minute, t.second, t.year);
}

// The body with every line end (LF, CR LF or CR) as CR LF, ending with one; a Ctrl-Z at its end
// is dropped (the stored text gets its own).
std::string wwivLines(std::string_view body) {
    if (!body.empty() && body.back() == '\x1A') body.remove_suffix(1);
    std::string lines;
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c == '\r' || c == '\n') {
            lines += "\r\n";
            if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n') ++i;
        } else {
            lines.push_back(c);
        }
    }
    if (!lines.empty() && lines.back() != '\n') lines += "\r\n";
    return lines;
}

bool readUser(const Installation& inst, int number, wwiv::WwivUser& user,
              platform::Console& console) {
    std::string path = inst.dataPath + "USER.LST";
    int error = 0;
    platform::File file = platform::File::openRead(path, error);
    if (!file.isOpen()) {
        reportReadFailure(console, path, error);
        return false;
    }
    std::size_t got = file.readAt(static_cast<long>(number) * static_cast<long>(wwiv::USER_SIZE),
                                  user.data(), wwiv::USER_SIZE);
    if (file.error() != 0) {
        reportReadFailure(console, path, file.error());
        return false;
    }
    if (got != wwiv::USER_SIZE || user.isDeleted()) {
        console.printErr("tidewwiv: user %d is not in %s\n", number, path.c_str());
        return false;
    }
    return true;
}

void reportSubFull(platform::Console& console, const std::string& fileName) {
    console.printErr("tidewwiv: sub %s is full: its .DAT file has not enough free blocks\n",
                     fileName.c_str());
}

// The next serial stays above every serial of the sub: a STATUS.DAT that says otherwise (short,
// damaged, set back) is corrected, said and written back.
bool keepSerialAbove(Installation& inst, const wwiv::SubIndex& sub, platform::Console& console) {
    const std::uint32_t was = inst.status.nextMessageSerial();
    if (!wwiv::raiseNextSerial(inst.status, sub)) return true;
    console.printErr("tidewwiv: %sSTATUS.DAT gives the next message serial as %u, but sub %s holds "
                     "serial %u: corrected to %u\n",
                     inst.dataPath.c_str(), static_cast<unsigned>(was), sub.fileName.c_str(),
                     static_cast<unsigned>(wwiv::highestSerial(sub)),
                     static_cast<unsigned>(inst.status.nextMessageSerial()));
    wwiv::StorageFailure failure;
    if (saveInstallationStatus(inst, failure)) return true;
    console.printErr("tidewwiv: cannot write %s. errno=%d (%s)\n", failure.path.c_str(),
                     failure.error, platform::errorText(failure.error).c_str());
    return false;
}

// Blocks that the sub's posts reach are in use whatever the block table says; a table that
// says otherwise is corrected (and said) before a text is stored.
bool claimReachedBlocks(wwiv::MessageBase& base, const std::string& fileName,
                        platform::Console& console) {
    int corrected = 0;
    if (wwiv::claimReachedBlocks(base, fileName, corrected) != wwiv::StorageResult::Ok) {
        reportFailure(console, "cannot store the text", base);
        return false;
    }
    if (corrected > 0)
        console.printErr("tidewwiv: the block table of %s.DAT gave %d blocks that posts use as "
                         "free: corrected\n",
                         fileName.c_str(), corrected);
    return true;
}

// Loads the sub and, when it holds as many posts as it may, removes the one that makes room. A
// text that would not fit the .DAT file even then is refused first, so a refused post removes
// nothing.
bool prepareSub(Installation& inst, wwiv::MessageBase& base, int number,
                const wwiv::WwivSubboard& sub, std::uint8_t storageType, std::size_t textLength,
                platform::Console& console) {
    const std::string fileName = sub.fileName();
    if (wwiv::loadSub(base, static_cast<std::int16_t>(number), fileName) !=
        wwiv::StorageResult::Ok) {
        reportFailure(console, "cannot load the sub", base);
        return false;
    }
    if (base.sub.overfull) {
        console.printErr("tidewwiv: sub %s holds %d posts, more than the %d a sub can be posted "
                         "to with\n",
                         fileName.c_str(), base.sub.postCount + base.sub.unreadPosts,
                         wwiv::MAX_POSTS);
        return false;
    }
    if (!keepSerialAbove(inst, base.sub, console)) return false;
    if (storageType == wwiv::STORAGE_BLOCKS && !claimReachedBlocks(base, fileName, console))
        return false;
    int removed = wwiv::postToMakeRoom(base.sub, sub.maxMessages());
    if (removed == 0) return true; // a text that does not fit is refused on saving
    if (storageType == wwiv::STORAGE_BLOCKS) {
        if (wwiv::readBlockTable(base, fileName) != wwiv::StorageResult::Ok) {
            reportFailure(console, "cannot store the text", base);
            return false;
        }
        if (!wwiv::textFitsBlocks(base, textLength, removed)) {
            reportSubFull(console, fileName);
            return false;
        }
    }
    if (wwiv::deletePost(base, removed) != wwiv::StorageResult::Ok) {
        reportFailure(console, "cannot make room in the sub", base);
        return false;
    }
    return true;
}

// Whether the sub's .SUB file, read afresh, holds a post with `serial`; empty when it cannot be
// read.
std::optional<bool> postOnDisk(const wwiv::MessageBase& used, int number,
                               const std::string& fileName, std::uint32_t serial) {
    wwiv::MessageBase fresh;
    fresh.messageDir = used.messageDir;
    fresh.dataDir = used.dataDir;
    if (wwiv::loadSub(fresh, static_cast<std::int16_t>(number), fileName) !=
        wwiv::StorageResult::Ok)
        return std::nullopt;
    for (int n = 1; n <= fresh.sub.postCount; ++n)
        if (fresh.sub.posts[static_cast<std::size_t>(n)].serial() == serial) return true;
    return false;
}

} // namespace

std::string wwivPostText(std::string_view sender, std::int64_t time, std::string_view to,
                         std::string_view body) {
    std::string text = std::string(sender) + "\r\n" + dateLine(time) + "\r\n";
    if (!to.empty()) text += "To: " + std::string(to) + "\r\n";
    text += wwivLines(body);
    text.push_back('\x1A');
    return text;
}

int listPosts(const std::string& dir, const std::string& subName, platform::Console& console) {
    Installation inst;
    if (!loadInstallation(dir, inst, console)) return EXIT_ERROR;
    int number = findSub(inst, subName, console);
    if (number < 0) return EXIT_ERROR;
    const wwiv::WwivSubboard& sub = inst.subs[static_cast<std::size_t>(number)];
    const std::string fileName = sub.fileName();
    wwiv::MessageBase base = openMessageBase(inst);
    console.print("Sub %d %s \"%s\", storage type %u, at most %u posts\n", number, fileName.c_str(),
                  sub.name().c_str(), sub.storageType() & 0xFF, sub.maxMessages());
    // Listing changes nothing: a sub without its files has no posts.
    if (!platform::fileExists(base.dataDir + fileName + ".SUB")) {
        console.print("no posts (no .SUB file)\n");
        return EXIT_DONE;
    }
    if (wwiv::loadSub(base, static_cast<std::int16_t>(number), fileName) !=
        wwiv::StorageResult::Ok) {
        reportFailure(console, "cannot load the sub", base);
        return EXIT_ERROR;
    }
    bool hasBlocks = platform::fileExists(base.messageDir + fileName + ".DAT");
    console.print("%d posts\n", base.sub.postCount);
    for (int n = 1; n <= base.sub.postCount; ++n) {
        if (!hasBlocks && base.sub.posts[static_cast<std::size_t>(n)].text().storageType() ==
                              wwiv::STORAGE_BLOCKS) {
            console.print("Post %d \"%s\"\n  (no .DAT file)\n", n,
                          base.sub.posts[static_cast<std::size_t>(n)].title().c_str());
            continue;
        }
        printPost(base, n, fileName, inst.dir, console);
    }
    return EXIT_DONE;
}

int writePost(const std::string& dir, const PostRequest& request, platform::Console& console) {
    // quaymark's lock of the BBS directory, held while the post is written: a post written
    // during an import or export would take the same free blocks and serial as the gateway's.
    platform::RunLock lock =
        platform::acquireRunLockReporting(console, dir, POST_LOCK_WAIT_SECONDS);
    if (!lock.held()) return EXIT_ERROR;
    Installation inst;
    if (!loadInstallation(dir, inst, console)) return EXIT_ERROR;
    int number = findSub(inst, request.sub, console);
    if (number < 0) return EXIT_ERROR;
    const wwiv::WwivSubboard& sub = inst.subs[static_cast<std::size_t>(number)];
    const std::string fileName = sub.fileName();
    wwiv::WwivUser user;
    if (!readUser(inst, request.user, user, console)) return EXIT_ERROR;

    std::int64_t now = platform::now();
    std::string sender = user.name() + " #" + std::to_string(request.user);
    std::string text = wwivPostText(sender, now, request.to, request.body);
    if (text.size() > wwiv::MAX_TEXT_LENGTH) {
        console.printErr("tidewwiv: the text is %zu bytes; a post holds at most %zu\n", text.size(),
                         wwiv::MAX_TEXT_LENGTH);
        return EXIT_ERROR;
    }
    wwiv::MessagePointer pointer;
    pointer.setStorageType(static_cast<std::uint8_t>(sub.storageType() & 0xFF));
    wwiv::MessageBase base = openMessageBase(inst);
    if (pointer.storageType() == wwiv::STORAGE_SUB_DIR) {
        if (int e = platform::makeDirectory(base.messageDir + fileName)) {
            console.printErr("tidewwiv: cannot make directory %s%s. errno=%d (%s)\n",
                             base.messageDir.c_str(), fileName.c_str(), e,
                             platform::errorText(e).c_str());
            return EXIT_ERROR;
        }
    }
    if (!prepareSub(inst, base, number, sub, pointer.storageType(), text.size(), console))
        return EXIT_ERROR;

    switch (wwiv::saveMessageText(base, std::move(text), pointer, fileName)) {
    case wwiv::StorageResult::Ok:
        break;
    case wwiv::StorageResult::SubFull:
        reportSubFull(console, fileName);
        return EXIT_ERROR;
    default:
        reportFailure(console, "cannot store the text", base);
        return EXIT_ERROR;
    }
    wwiv::WwivPostHeader post;
    post.setTitle(request.title);
    post.setSenderUser(static_cast<std::uint16_t>(request.user));
    std::uint32_t serial = 0;
    if (!base.takeSerial(serial, base.lastFailure)) {
        reportFailure(console, "cannot write the serial counter", base);
        return EXIT_ERROR;
    }
    post.setSerial(serial);
    post.setPostedTime(static_cast<std::uint32_t>(now));
    post.setText(pointer);
    if (wwiv::appendPost(base, post) != wwiv::StorageResult::Ok ||
        wwiv::flushSub(base) != wwiv::StorageResult::Ok) {
        reportFailure(console, "cannot write the sub", base);
        // A failure after the records were written (a failed close) may have stored the post
        // all the same: the sysop must know whether to post again.
        std::optional<bool> stored = postOnDisk(base, number, fileName, serial);
        if (!stored)
            console.printErr("tidewwiv: whether the post reached %s could not be read back: look "
                             "with tidewwiv posts before posting it again\n",
                             fileName.c_str());
        else if (*stored)
            console.printErr("tidewwiv: the post is in %s all the same (serial %u): do not post "
                             "it again\n",
                             fileName.c_str(), static_cast<unsigned>(serial));
        return EXIT_ERROR;
    }
    inst.status.setLocalPosts(static_cast<std::uint16_t>(inst.status.localPosts() + 1));
    if (!saveInstallationStatus(inst, base.lastFailure)) {
        reportFailure(console, "cannot write the status", base);
        console.printErr("tidewwiv: the post is in %s as post %d (serial %u); only the count of "
                         "local posts in STATUS.DAT is behind: do not post it again\n",
                         fileName.c_str(), base.sub.postCount, static_cast<unsigned>(serial));
        return EXIT_ERROR;
    }
    console.print("Posted \"%s\" to %s as post %d, serial %u\n", post.title().c_str(),
                  fileName.c_str(), base.sub.postCount, static_cast<unsigned>(serial));
    return EXIT_DONE;
}

int runPosts(const std::vector<std::string>& args, platform::Console& console) {
    return listPosts(args[1], args[2], console);
}

int runPost(const std::vector<std::string>& args, platform::Console& console) {
    PostRequest request;
    request.sub = args[2];
    const std::string& user = args[3];
    if (!isDecimal(user) || std::stoi(user) > 0xFFFF) {
        console.printErr("tidewwiv: USER must be a user number, not %s\n", user.c_str());
        return EXIT_USAGE;
    }
    request.user = std::stoi(user);
    request.title = args[4];
    int error = 0;
    if (!platform::readWholeFile(args[5], request.body, error)) {
        reportReadFailure(console, args[5], error);
        return EXIT_ERROR;
    }
    if (args.size() > 6) request.to = args[6];
    return writePost(args[1], request, console);
}

} // namespace tidewwiv
