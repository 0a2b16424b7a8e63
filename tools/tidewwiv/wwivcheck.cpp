// `tidewwiv check`: whether a sub's .SUB file, its .DAT block file and its message files agree.
// The files are only read, never created or changed.
#include "platform/files.h"
#include "platform/format.h"
#include "tools/tidewwiv/tidewwiv.h"
#include "tools/tidewwiv/wwivbase.h"
#include "tools/tidewwiv/wwivposts.h"
#include "wwiv/posttext.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>

namespace tidewwiv {
namespace {

struct SubCheck {
    const std::string& fileName;
    platform::Console& out;
    int problems = 0;

    // One line: the sub's file name, the problem, a line end.
    void problem(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

void SubCheck::problem(const char* format, ...) {
    ++problems;
    va_list args;
    va_start(args, format);
    std::string text = platform::formatTextV(format, args);
    va_end(args);
    out.print("%s: %s\n", fileName.c_str(), text.c_str());
}

// Reads a file that may be missing: false without a message when it does not exist.
bool readIfPresent(const std::string& path, std::string& bytes, bool& present, SubCheck& check) {
    int error = 0;
    present = platform::readWholeFile(path, bytes, error);
    if (present || error == ENOENT) return true;
    check.problem("%s cannot be read. errno=%d (%s)", path.c_str(), error,
                  platform::errorText(error).c_str());
    return false;
}

// The posts as the .SUB file holds them, with its count checked against the records present.
std::vector<wwiv::WwivPostHeader> subPosts(const std::string& bytes, SubCheck& check) {
    std::vector<wwiv::WwivPostHeader> records =
        wwiv::splitRecords<wwiv::WwivPostHeader>(bytes, bytes.size());
    if (records.empty()) {
        check.problem("the .SUB file has no sub header");
        return {};
    }
    int count = records[0].postCount();
    int present = static_cast<int>(records.size()) - 1;
    if (count > present)
        check.problem("the sub header counts %d posts; %d are present", count, present);
    if (count > wwiv::MAX_POSTS)
        check.problem("the sub header counts %d posts; at most %d fit", count, wwiv::MAX_POSTS);
    count = std::min({count, present, wwiv::MAX_POSTS});
    return std::vector<wwiv::WwivPostHeader>(records.begin() + 1, records.begin() + 1 + count);
}

// Follows a post's chain block by block, marking each block with the post's number; the walk
// stops at the first block already marked, so it ends on any table.
void checkChain(int post, std::uint32_t first, const wwiv::BlockTable& table, long datSize,
                std::vector<int>& owner, SubCheck& check) {
    std::int64_t block = first;
    while (wwiv::isTextBlock(block)) {
        int b = static_cast<int>(block);
        int& holder = owner[static_cast<std::size_t>(b)];
        if (holder == post) {
            check.problem("post %d: its chain returns to block %d", post, b);
            return;
        }
        if (holder != 0) {
            check.problem("post %d: block %d is also used by post %d", post, b, holder);
            return;
        }
        holder = post;
        if (wwiv::blockOffset(b) + wwiv::BLOCK_SIZE > datSize)
            check.problem("post %d: block %d lies beyond the end of the .DAT file", post, b);
        std::int16_t entry = table.entries[static_cast<std::size_t>(b)];
        if (entry == -1) return;
        if (entry == 0) {
            check.problem("post %d: block %d is marked free in the block table", post, b);
            return;
        }
        if (!wwiv::isTextBlock(entry)) {
            check.problem("post %d: block %d is followed by %d, no block number", post, b, entry);
            return;
        }
        block = entry;
    }
}

void cannotRead(int post, const std::string& path, int error, SubCheck& check) {
    check.problem("post %d: its text cannot be read from %s. errno=%d (%s)", post, path.c_str(),
                  error, platform::errorText(error).c_str());
}

// Reads a text of its own file (types 0 and 1) through the reader the export uses, to its end.
void checkTextFile(int post, wwiv::MessageBase& base, const wwiv::MessagePointer& text,
                   const std::string& fileName, SubCheck& check) {
    wwiv::PostTextReader reader;
    std::string bytes;
    switch (wwiv::openPostText(base, reader, text, fileName)) {
    case wwiv::PostTextOpen::Opened:
        if (!wwiv::readRestOfPostText(reader, bytes))
            cannotRead(post, wwiv::messageFilePath(base, text, fileName), reader.error, check);
        return;
    case wwiv::PostTextOpen::NotFound:
        check.problem("post %d: its text file %s is missing", post, base.lastFailure.path.c_str());
        return;
    case wwiv::PostTextOpen::NoText:
    case wwiv::PostTextOpen::Failed:
        cannotRead(post, base.lastFailure.path, base.lastFailure.error, check);
        return;
    }
}

// Reads a text's chain of blocks through the reader the export uses, from the .DAT file opened
// for reading only (the check never creates one).
void checkTextBlocks(int post, const wwiv::MessagePointer& text, platform::File& dat,
                     const std::string& datPath, const wwiv::BlockTable& table, SubCheck& check) {
    wwiv::PostTextReader reader;
    reader.borrowed = &dat;
    reader.blockTable = &table;
    reader.storageType = text.storageType();
    reader.location = text.location();
    wwiv::readFirstChunk(reader);
    std::string bytes;
    if (!wwiv::readRestOfPostText(reader, bytes)) cannotRead(post, datPath, reader.error, check);
}

int checkSub(Installation& inst, int number, platform::Console& out) {
    const wwiv::WwivSubboard& sub = inst.subs[static_cast<std::size_t>(number)];
    const std::string fileName = sub.fileName();
    SubCheck check{fileName, out};
    wwiv::MessageBase base = openMessageBase(inst);

    std::string subBytes;
    bool subPresent = false;
    if (!readIfPresent(base.dataDir + fileName + ".SUB", subBytes, subPresent, check)) return 1;
    if (!subPresent || subBytes.empty()) {
        // An empty file is what a run stopped right after creating it leaves: no posts.
        out.print("%s: no posts (%s .SUB file): ok\n", fileName.c_str(),
                  subPresent ? "an empty" : "no");
        return 0;
    }
    std::vector<wwiv::WwivPostHeader> posts = subPosts(subBytes, check);

    std::string datBytes;
    bool datPresent = false;
    if (!readIfPresent(base.messageDir + fileName + ".DAT", datBytes, datPresent, check)) return 1;
    wwiv::BlockTable table;
    if (datPresent) {
        // The missing part of a cut table reads as free blocks, as the storage layer reads it;
        // a post's block behind the end is reported with its chain.
        if (datBytes.size() < static_cast<std::size_t>(wwiv::BLOCK_TABLE_BYTES))
            out.print("%s: the .DAT file is %zu bytes, shorter than its block table\n",
                      fileName.c_str(), datBytes.size());
        datBytes.resize(
            std::max(datBytes.size(), static_cast<std::size_t>(wwiv::BLOCK_TABLE_BYTES)), '\0');
        table.decode(reinterpret_cast<const std::uint8_t*>(datBytes.data()));
    }
    const std::string datPath = base.messageDir + fileName + ".DAT";
    platform::File dat;
    if (datPresent) {
        int error = 0;
        dat = platform::File::openRead(datPath, error);
        if (!dat.isOpen())
            check.problem("%s cannot be read. errno=%d (%s)", datPath.c_str(), error,
                          platform::errorText(error).c_str());
    }

    std::vector<int> owner(wwiv::BLOCK_TABLE_ENTRIES, 0);
    for (std::size_t i = 0; i < posts.size(); ++i) {
        int n = static_cast<int>(i) + 1;
        wwiv::MessagePointer text = posts[i].text();
        switch (text.storageType()) {
        case wwiv::STORAGE_BLOCKS:
            if (!datPresent && wwiv::isTextBlock(text.location()))
                check.problem("post %d: its text is in blocks, and there is no .DAT file", n);
            else
                checkChain(n, text.location(), table,
                           datPresent ? static_cast<long>(datBytes.size()) : 0, owner, check);
            if (dat.isOpen()) checkTextBlocks(n, text, dat, datPath, table, check);
            break;
        case wwiv::STORAGE_MESSAGE_DIR:
        case wwiv::STORAGE_SUB_DIR:
            checkTextFile(n, base, text, fileName, check);
            break;
        case wwiv::STORAGE_NAMED_FILE:
            break; // named by whoever reads it
        default:
            check.problem("post %d: storage type %u holds no text", n, text.storageType());
        }
    }

    int used = 0;
    int unowned = 0;
    for (int b = 1; b <= wwiv::LAST_BLOCK; ++b) {
        if (table.entries[static_cast<std::size_t>(b)] == 0) continue;
        ++used;
        if (owner[static_cast<std::size_t>(b)] == 0) ++unowned;
    }
    if (unowned > 0)
        out.print("%s: %d blocks are in use by no post (space lost by an interrupted save)\n",
                  fileName.c_str(), unowned);
    if (check.problems == 0)
        out.print("%s: %zu posts, %d blocks in use: ok\n", fileName.c_str(), posts.size(), used);
    else
        out.print("%s: %d problem(s)\n", fileName.c_str(), check.problems);
    return check.problems;
}

} // namespace

int checkMessageBase(const std::string& dir, const std::string& subName,
                     platform::Console& console) {
    Installation inst;
    if (!loadInstallation(dir, inst, console)) return EXIT_ERROR;
    int problems = 0;
    if (!subName.empty()) {
        int number = findSub(inst, subName, console);
        if (number < 0) return EXIT_ERROR;
        problems = checkSub(inst, number, console);
    } else {
        for (std::size_t i = 0; i < inst.subs.size(); ++i)
            problems += checkSub(inst, static_cast<int>(i), console);
    }
    if (problems == 0) return EXIT_DONE;
    console.printErr("tidewwiv: the message base has %d problem(s)\n", problems);
    return EXIT_ERROR;
}

int runCheck(const std::vector<std::string>& args, platform::Console& console) {
    return checkMessageBase(args[1], args.size() > 2 ? args[2] : std::string(), console);
}

} // namespace tidewwiv
