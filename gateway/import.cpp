// Message import. One packed message becomes one post: its destination is decided from the
// first text line and the user's reachable subs, every check runs before anything is stored,
// and the writes come in an order that a killed run can always be run again from: the text and
// its block table first, the serial on disk before a post carries it, the .SUB record, then the
// counters.
#include "gateway/import.h"

#include "ftn/textline.h"
#include "gateway/exportscan.h"
#include "gateway/gateway.h"
#include "gateway/importdupes.h"
#include "gateway/importtext.h"
#include "gateway/nodeposts.h"
#include "gateway/wwivsys.h"
#include "platform/bytes.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/names.h"
#include "wwiv/msgbase.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <string_view>
#include <utility>

namespace gateway {
namespace {

constexpr std::size_t FIRST_LINE_LIMIT = 80;
constexpr std::size_t NAME_LIMIT = 80; // toUserName and fromUserName as the import holds them
constexpr float MIN_FREE_KILOBYTES = 10.0f;
constexpr int NO_SLOT = -1;

constexpr std::uint16_t NET_MAIN_TYPE_POST = 3;
constexpr std::uint16_t NET_MAIN_TYPE_POST_NN = 5;
constexpr std::size_t NET_HEADER_SIZE = 24;

// The first text line: the bytes up to a CR or the text's NUL, at most 80 kept (after 81 bytes
// without either, reading stops and the 81st byte is dropped). `raw` keeps every byte read, so
// a dead letter can give its whole text, first line included, to the body conversion.
struct FirstLine {
    std::string kept;
    std::string raw;
    bool endedAtNul = false;
};

FirstLine readFirstLine(ftn::PacketReader& packet) {
    FirstLine line;
    for (;;) {
        int c = packet.get();
        if (c < 0) {
            // The end of the file ends the text like its NUL, but the message is cut off.
            packet.markTextCut();
            c = 0;
        }
        line.raw.push_back(static_cast<char>(c));
        if (c == 0) {
            line.endedAtNul = true;
            break;
        }
        if (c == '\r' || line.raw.size() > FIRST_LINE_LIMIT) break;
        line.kept.push_back(static_cast<char>(c));
    }
    return line;
}

int subCount(const Gateway& g) {
    return std::min<int>(g.wwiv.subCount(), ACCESSIBLE_SLOTS);
}

// The slot of accessibleSubs that holds `subNumber`, or NO_SLOT.
int slotOf(const Gateway& g, int subNumber) {
    for (int i = 0; i < subCount(g); ++i)
        if (g.accessibleSubs[static_cast<std::size_t>(i)] == subNumber) return i;
    return NO_SLOT;
}

void findDeadSubSlot(Gateway& g) {
    const int deadSub = g.config.deadSub;
    if (g.traceMode) g.out.print("Looking for dead-sub out of %d subs\n", g.wwiv.subCount());
    for (int i = 0; i < subCount(g); ++i) {
        int sub = g.accessibleSubs[static_cast<std::size_t>(i)];
        if (g.traceMode) g.out.print("Comparing %d to %d\n", sub, deadSub);
        if (sub == deadSub) {
            g.importRun.deadSubSlot = i;
            g.currentSubSlot = i;
            if (g.traceMode) g.out.print("Found dead-sub mapped at %d (Actual %d)\n", i, deadSub);
        }
    }
}

// The echo tag of an AREA first line; every configured area with that tag whose sub the user
// can reach claims the message, so the last of them decides.
void findArea(Gateway& g, std::string_view line) {
    g.currentAreaTag.clear();
    if (line.size() >= 6 && line[0] == '\x01' && ftn::startsWithKeyword(line.substr(1), "AREA:"))
        line.remove_prefix(1);
    if (!ftn::startsWithKeyword(line, "AREA:")) return;
    line.remove_prefix(5);
    while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
    g.currentAreaTag = std::string(line);
    if (g.traceMode) g.out.print("curr_area[%s]\n", g.currentAreaTag.c_str());
    const auto& areas = g.config.gateAreas;
    for (std::size_t a = 0; a < areas.size(); ++a) {
        if (!platform::equalsNoCase(areas[a].echoTag, g.currentAreaTag)) continue;
        int slot = slotOf(g, areas[a].subNumber);
        if (slot == NO_SLOT) continue;
        g.currentSubSlot = slot;
        g.importRun.area = static_cast<int>(a);
    }
}

int areaFlagsOf(const Gateway& g) {
    return g.importRun.area >= 0
               ? g.config.gateAreas[static_cast<std::size_t>(g.importRun.area)].areaFlags
               : 0;
}

// New failures of the message base: reported on standard error, status 2.
void storageFailed(Gateway& g, const wwiv::MessageBase& base, const char* what) {
    const wwiv::StorageFailure& f = base.lastFailure;
    g.out.printErr("error %s %s. errno=%d (%s)\n", f.writing ? "writing" : what, f.path.c_str(),
                   f.error, platform::errorText(f.error).c_str());
    g.fail(STATUS_SPACE);
}

void storageFailed(Gateway& g, const char* what) {
    storageFailed(g, g.importRun.base(), what);
}

// The storage state a sub's files are cached in: that of the first sub with the same file name,
// so two SUBS.DAT entries naming one file never hold two copies of it.
int storageStateOf(const Gateway& g, int sub) {
    const std::string name = g.wwiv.subs[static_cast<std::size_t>(sub)].fileName();
    for (int i = 0; i < sub; ++i)
        if (platform::equalsNoCase(g.wwiv.subs[static_cast<std::size_t>(i)].fileName(), name))
            return i;
    return sub;
}

// The storage state of the message's sub is set up when the sub first takes a message.
void prepareMessageBase(Gateway& g) {
    wwiv::MessageBase& base = g.importRun.base();
    if (base.takeSerial) return;
    base.messageDir = g.wwiv.config.messageDir();
    base.dataDir = g.wwiv.config.dataDir();
    base.keepFilesOpen = true; // until the packet is finished (closeImportFiles)
    base.takeSerial = [&g](std::uint32_t& serial, wwiv::StorageFailure& failure) {
        serial = wwiv::drawNextSerial(g.wwiv.status);
        if (saveStatus(g)) return true;
        failure.path = g.wwiv.config.dataDir() + "STATUS.DAT";
        return false;
    };
}

// The free space of the message drive for the next message. Far from full (FREE_SPACE_MARGIN),
// the answer is asked again only every FREE_SPACE_RECHECK messages: what this run's messages
// take in between (at most 32 KB of text each, with their records) leaves more than enough; a
// drive nearer full is asked before every message.
constexpr float FREE_SPACE_MARGIN_KILOBYTES = 16 * 1024.0f;
constexpr int FREE_SPACE_RECHECK = 64;

std::optional<float> freeKilobytesForMessage(Gateway& g) {
    ImportRun& run = g.importRun;
    if (run.freeSpaceChecks > 0) {
        --run.freeSpaceChecks;
        return run.freeKilobytes;
    }
    std::optional<float> free = wwiv::freeKilobytes(g.wwiv.config.messageDir());
    if (free && *free >= FREE_SPACE_MARGIN_KILOBYTES) {
        run.freeKilobytes = *free;
        run.freeSpaceChecks = FREE_SPACE_RECHECK - 1;
    }
    return free;
}

// Every check before anything is stored: the sub, the disk space, the posting level. False
// when the message is refused.
bool checkDestination(Gateway& g) {
    const int slot = g.currentSubSlot;
    const int sub = slot >= 0 && slot < static_cast<int>(ACCESSIBLE_SLOTS)
                        ? g.accessibleSubs[static_cast<std::size_t>(slot)]
                        : -1;
    if (sub < 0 || sub >= g.wwiv.subCount()) {
        // Without a reachable dead-letter sub a message no area claims has no destination.
        g.out.print("User %d: Sub %d un-available. (actual %d)\n", g.currentUserNumber, slot,
                    slot == NO_SLOT ? g.config.deadSub : sub);
        g.fail(STATUS_SUB);
        return false;
    }
    const wwiv::WwivSubboard& board = g.wwiv.subs[static_cast<std::size_t>(sub)];
    g.importRun.sub = sub;
    int& state = g.importRun.baseOfSub[static_cast<std::size_t>(sub)];
    if (state < 0) state = storageStateOf(g, sub);
    g.importRun.baseIndex = state;
    prepareMessageBase(g);
    // The sub stays loaded from one message to the next: only a sub read now needs the checks
    // of what it holds (the serial counter, the record of the node's posts).
    const bool readNow = g.importRun.base().sub.loadedSub != sub;
    if (wwiv::loadSub(g.importRun.base(), static_cast<std::int16_t>(sub), board.fileName()) !=
        wwiv::StorageResult::Ok) {
        storageFailed(g, "reading");
        return false;
    }
    const wwiv::SubIndex& loaded = g.importRun.base().sub;
    if (loaded.overfull) {
        // Writing the .SUB back would drop every post behind the list.
        g.out.printErr("User %d: Sub %d (%s) holds %d posts, more than the %d a sub can be posted "
                       "to with: the message is not posted\n",
                       g.currentUserNumber, slot, board.fileName().c_str(),
                       loaded.postCount + loaded.unreadPosts, wwiv::MAX_POSTS);
        g.fail(STATUS_SUB);
        return false;
    }
    if (readNow) {
        keepSerialAbove(g, loaded);
        forgetGonePosts(g, loaded);
    }
    std::optional<float> free = freeKilobytesForMessage(g);
    if (free && *free < MIN_FREE_KILOBYTES) {
        g.out.print("User %d: not enough disk space left.\n", g.currentUserNumber);
        g.fail(STATUS_SPACE);
        return false;
    }
    const wwiv::WwivUser& user = g.currentUser;
    if (g.traceMode && ((user.restrictions() & wwiv::RESTRICT_POSTING) ||
                        user.postsToday() >= g.wwiv.config.maxPostsPerDay(user.securityLevel())))
        g.out.print("-- warning -- user %d:Too many messages posted today.\n", g.currentUserNumber);
    if (board.postSl() > user.securityLevel()) {
        g.out.print("User %d:Can't post on sub %d.\n", g.currentUserNumber, slot);
        g.fail(STATUS_SUB);
        return false;
    }
    if (g.traceMode) g.out.print("curlsub=%d\n", g.importRun.base().sub.loadedSub);
    return true;
}

// Makes the sub's block table the one in memory. The first time in a run that a sub is stored
// to, blocks that none of its posts reach are freed: what an earlier run left when it was killed
// between storing a text and writing its post.
bool loadBlockTable(Gateway& g, const std::string& fileName) {
    wwiv::MessageBase& base = g.importRun.base();
    const std::uint32_t bit = 1u << (g.importRun.baseIndex & 31);
    if (g.importRun.blocksReclaimed & bit && base.tableOwner == fileName) return true; // cached
    if (!(g.importRun.blocksReclaimed & bit)) {
        // Blocks that a post reaches are in use whatever a damaged table says.
        int corrected = 0;
        if (wwiv::claimReachedBlocks(base, fileName, corrected) != wwiv::StorageResult::Ok) {
            storageFailed(g, "reading");
            return false;
        }
        if (corrected > 0)
            g.out.printErr("the block table of %s.DAT gave %d blocks that posts use as free: "
                           "corrected\n",
                           fileName.c_str(), corrected);
        int freed = 0;
        bool skipped = false;
        if (wwiv::reclaimUnusedBlocks(base, fileName, freed, skipped) != wwiv::StorageResult::Ok) {
            storageFailed(g, "reading");
            return false;
        }
        if (skipped)
            g.out.printErr("%s.SUB counts %d posts that were not read: blocks no read post uses "
                           "are left as they are\n",
                           fileName.c_str(), base.sub.unreadPosts);
        if (freed > 0)
            g.out.printErr("%d blocks of %s.DAT that no post uses were freed\n", freed,
                           fileName.c_str());
        g.importRun.blocksReclaimed |= bit;
        return true;
    }
    if (wwiv::readBlockTable(base, fileName) != wwiv::StorageResult::Ok) {
        storageFailed(g, "opening");
        return false;
    }
    return true;
}

// Whether a text of `length` bytes fits the sub's .DAT file once post `removed` (0: none) is
// gone. Only block storage has a capacity.
bool textFits(Gateway& g, const std::string& fileName, std::uint8_t storageType, std::size_t length,
              int removed) {
    if (storageType != wwiv::STORAGE_BLOCKS) return true;
    if (!loadBlockTable(g, fileName)) return false;
    std::size_t free = wwiv::blocksAvailable(g.importRun.base(), removed);
    std::size_t needed = wwiv::blocksFor(length);
    if (needed <= free) return true;
    g.out.printErr("User %d: Sub %d is full: the text needs %zu blocks, %zu are free.\n",
                   g.currentUserNumber, g.currentSubSlot, needed, free);
    g.fail(STATUS_SPACE);
    return false;
}

std::uint8_t postStatusFor(const wwiv::WwivUser& user) {
    if (user.restrictions() & wwiv::RESTRICT_POST_STATUS_2) return 2;
    if (user.restrictions() & wwiv::RESTRICT_POST_STATUS_1) return 1;
    return 0;
}

// Stores the text and the post and counts it: room made first, then the text, the serial, the
// .SUB record, the counters.
bool storePost(Gateway& g, wwiv::WwivPostHeader& post) {
    wwiv::MessageBase& base = g.importRun.base();
    const int subNumber = g.importRun.sub;
    const wwiv::WwivSubboard& board = g.wwiv.subs[static_cast<std::size_t>(subNumber)];
    const std::string fileName = board.fileName();
    const auto storageType = static_cast<std::uint8_t>(board.storageType() & 0xFF);

    std::string text;
    prepareImportedText(g, text);
    // Making room comes first, so that the blocks of the post removed can take the new text;
    // whether the text then fits is known before anything changes.
    int removed = wwiv::postToMakeRoom(base.sub, board.maxMessages());
    if (!textFits(g, fileName, storageType, text.size(), removed)) return false;
    if (removed > 0) {
        if (wwiv::deletePost(base, removed) != wwiv::StorageResult::Ok) {
            storageFailed(g, "removing a post from");
            return false;
        }
    }

    wwiv::MessagePointer pointer;
    pointer.setStorageType(storageType);
    if (!saveImportedText(g, std::move(text), pointer, fileName)) return false;

    const wwiv::WwivUser& user = g.currentUser;
    post.setTitle(g.importRun.message.subject);
    post.setAnonymous(0);
    post.setStatus(postStatusFor(user));
    post.setSenderSystem(0);
    post.setSenderUser(static_cast<std::uint16_t>(g.currentUserNumber));
    std::uint32_t serial = 0;
    wwiv::StorageFailure failure;
    if (!base.takeSerial(serial, failure)) {
        g.fail(STATUS_SPACE);
        return false;
    }
    post.setSerial(serial);
    post.setPostedTime(static_cast<std::uint32_t>(platform::now()));
    post.setText(pointer);
    // Recorded before the post exists, so that no run can see the post without knowing where it
    // came from.
    if (!recordNodePost(g, g.currentUserNumber, fileName, serial, post.postedTime(), postKey(g)))
        return false;
    if (wwiv::appendPost(base, post) != wwiv::StorageResult::Ok ||
        wwiv::flushSub(base) != wwiv::StorageResult::Ok) {
        storageFailed(g, "writing");
        return false;
    }

    wwiv::WwivUser& u = g.currentUser;
    u.setTotalPosts(static_cast<std::uint16_t>(u.totalPosts() + 1));
    u.setPostsToday(static_cast<std::uint16_t>(u.postsToday() + 1));
    // The pointer follows the post only when nothing waits below it for the node: local posts
    // that waited would otherwise never be exported. The record of the node's posts keeps the
    // new post from going back to the node either way.
    if (u.lastRead(subNumber) < serial &&
        !postsWaitForNode(g, base.sub, u.lastRead(subNumber), base.sub.postCount - 1))
        u.setLastRead(subNumber, serial);
    g.wwiv.status.setLocalPosts(static_cast<std::uint16_t>(g.wwiv.status.localPosts() + 1));
    if (!saveStatus(g)) {
        g.fail(STATUS_SPACE);
        return false;
    }
    return true;
}

// The WWIVnet system numbers of a subscriber file: every decimal number in it, in file order,
// except the own system, at most `capacity` of them.
std::vector<std::uint16_t> subscribers(const std::string& path, std::uint16_t own,
                                       std::size_t capacity) {
    std::vector<std::uint16_t> systems;
    std::string bytes;
    int error = 0;
    if (!platform::readWholeFile(path, bytes, error)) return systems;
    std::size_t i = 0;
    while (i < bytes.size() && systems.size() < capacity) {
        if (!std::isdigit(static_cast<unsigned char>(bytes[i]))) {
            ++i;
            continue;
        }
        std::uint32_t number = 0;
        for (; i < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[i])); ++i)
            number = std::min<std::uint32_t>(
                number * 10 + static_cast<std::uint32_t>(bytes[i] - '0'), 0xFFFFFFu);
        auto system = static_cast<std::uint16_t>(number);
        if (system != own) systems.push_back(system);
    }
    return systems;
}

// One P0.NET record: the header, the system list, the body. Failures do not stop the import.
void queueNetRecord(Gateway& g, std::uint16_t mainType, const std::vector<std::uint16_t>& systems,
                    const wwiv::WwivPostHeader& post, const std::string& body,
                    std::uint16_t netType) {
    if (systems.empty()) return;
    std::string record;
    record.reserve(NET_HEADER_SIZE + 2 * systems.size() + body.size());
    platform::append16(record, 0); // toSystem
    platform::append16(record, 0); // toUser
    platform::append16(record, g.wwiv.config.systemNumber());
    platform::append16(record, static_cast<std::uint16_t>(g.currentUserNumber));
    platform::append16(record, mainType);
    platform::append16(record, netType);
    platform::append16(record, static_cast<std::uint16_t>(systems.size()));
    platform::append32(record, post.postedTime());
    platform::append32(record, static_cast<std::uint32_t>(body.size()));
    platform::append16(record, 0); // method
    for (std::uint16_t s : systems)
        platform::append16(record, s);
    record += body;

    const std::string path = g.wwiv.config.dataDir() + "P0.NET";
    int error = 0;
    platform::File file = platform::File::openAppend(path, error);
    bool ok = file.isOpen() && file.write(record);
    if (!file.close()) ok = false;
    if (!ok) {
        int e = error ? error : file.error();
        g.out.printErr("could not queue the post for WWIVnet in %s. errno=%d (%s)\n", path.c_str(),
                       e, platform::errorText(e).c_str());
    }
}

// With -W, a post in a WWIVnet sub goes to the sub's WWIVnet subscribers too.
void queueForWwivnet(Gateway& g, const wwiv::WwivPostHeader& post) {
    const int subNumber = g.importRun.sub;
    const wwiv::WwivSubboard& board = g.wwiv.subs[static_cast<std::size_t>(subNumber)];
    const std::uint16_t own = g.wwiv.config.systemNumber();
    if (!g.wwivnetRegate || board.netType() == 0 || own == 0) return;

    std::string text;
    if (wwiv::readMessageText(g.importRun.base(), post.text(), board.fileName(), text) ==
        wwiv::StorageResult::Ok) {
        std::string body = post.title();
        body.push_back('\0');
        body += text;
        const std::size_t capacity = static_cast<std::size_t>(g.wwiv.netSystemCount()) + 2;
        const std::string prefix = g.wwiv.config.dataDir();
        const std::string type = std::to_string(board.netType());
        queueNetRecord(g, NET_MAIN_TYPE_POST,
                       subscribers(prefix + "N" + type + ".NET", own, capacity), post, body,
                       board.netType());
        queueNetRecord(g, NET_MAIN_TYPE_POST_NN,
                       subscribers(prefix + "NN" + type + ".NET", own, capacity), post, body,
                       board.netType());
    }
    wwiv::WwivUser& u = g.currentUser;
    u.setNetPosts(static_cast<std::uint16_t>(u.netPosts() + 1));
}

// The message's text as the packet holds it, from `start` to where the import stopped reading
// (its NUL): what the duplicate key is taken over, the same bytes the tosser's key sees. Empty
// when it cannot be read again: the message then goes without a duplicate check, since a key of
// part of its text could match another message's.
std::string rawText(ftn::PacketReader& packet, long start) {
    long end = packet.consumed();
    std::string text(static_cast<std::size_t>(end > start ? end - start : 0), '\0');
    std::size_t got = packet.file().readAt(start, text.data(), text.size());
    if (packet.file().error() != 0 || got != text.size()) return {};
    return text;
}

void logPost(Gateway& g) {
    std::string line = "*" + g.importRun.message.subject + " posted to " + g.currentAreaTag;
    if (g.postLogToStdout) g.out.print("%s\n", line.c_str());
    if (g.postLogToStderr) g.out.printErr("%s\n", line.c_str());
    ++g.tally.posted;
    if (g.log.isOpen() && !g.log.write(line + "\n")) g.fail(STATUS_SPACE);
}

} // namespace

std::string deadLetterName(const std::string& name, int net, int node) {
    std::string suffix = platform::formatText(" @%d/%d", net, node);
    std::size_t room = NAME_LIMIT > suffix.size() ? NAME_LIMIT - suffix.size() : 0;
    return name.substr(0, room) + suffix;
}

void closeImportFiles(Gateway& g) {
    for (wwiv::MessageBase& base : g.importRun.bases)
        if (wwiv::closeStorageFiles(base) != wwiv::StorageResult::Ok)
            storageFailed(g, base, "writing");
}

void importMessage(Gateway& g, ftn::PacketReader& packet) {
    ftn::PackedMessage& m = g.importRun.message;
    ftn::readMessageFields(packet, m);
    m.header.messageType = g.importRun.messageType;
    if (g.traceMode) ftn::printMessageHeaderLine(g.out, m);
    const long textStart = packet.consumed();

    FirstLine first = readFirstLine(packet);
    // Each message finds its destination afresh: a slot found for an earlier message never
    // carries over.
    g.importRun.deadSubSlot = NO_SLOT;
    g.currentSubSlot = NO_SLOT;
    g.importRun.area = -1;
    findDeadSubSlot(g);
    findArea(g, first.kept);
    const std::string echoTag = g.currentAreaTag;
    if (g.traceMode)
        g.out.print("curr_area[%s]=%d, areaflags=%d\n", g.currentAreaTag.c_str(), g.importRun.area,
                    areaFlagsOf(g));

    BodySource body(packet);
    if (g.currentSubSlot == g.importRun.deadSubSlot) {
        body.replay(std::move(first.raw));
        g.currentAreaTag = "DEAD";
        if (g.traceMode) g.out.print("Sending letter to dead-letter office\n");
        m.fromUserName = deadLetterName(m.fromUserName, m.header.origNet, m.header.origNode);
        m.toUserName = deadLetterName(m.toUserName, m.header.destNet, m.header.destNode);
    } else if (first.endedAtNul) {
        body.markEnded();
    } else {
        body.setPreceding(first.raw.back());
    }
    if (g.traceMode) {
        g.out.print("Title    ='%s'\n", m.subject.c_str());
        g.out.print("From user='%s'\n", m.fromUserName.c_str());
        g.out.print("To   user='%s'\n", m.toUserName.c_str());
        g.out.print("AREA %d name='%s'\n", g.currentSubSlot, g.currentAreaTag.c_str());
    }

    buildImportText(g, body);
    if (g.runStatus != STATUS_OK) return;
    // A message the packet ends inside (its header, a field or its text has no end) is not
    // posted: it is not the message its sender wrote. The run keeps the packet as .BAD.
    if (packet.endedEarly() && !packet.failed()) {
        g.fail(STATUS_BAD_TYPE);
        return;
    }
    if (importDupesOn(g)) {
        std::string raw = rawText(packet, textStart);
        takeMessageKey(g, raw.empty() ? std::string_view() : std::string_view(echoTag), raw);
    }
    if (!checkDestination(g)) return;
    if (isDuplicatePost(g, g.wwiv.subs[static_cast<std::size_t>(g.importRun.sub)].fileName()))
        return;
    if (g.noPostMode) return;

    wwiv::WwivPostHeader post;
    if (!storePost(g, post)) return;
    notePosted(g);
    logPost(g);
    queueForWwivnet(g, post);
}

} // namespace gateway
