// The .SUB file of a sub: its post headers, read whole into the post list; written back as the
// sub header and the records from the first that changed. The file stays closed between
// operations unless the storage state keeps it open; the count in the sub header governs, and
// records behind it are ignored.
#include "wwiv/msgbase.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>

namespace wwiv {

namespace {

using detail::fail;

std::string subFilePath(const MessageBase& base, std::string_view fileName) {
    return base.dataDir + std::string(fileName) + ".SUB";
}

// Opens the .SUB file for reading and writing, creating it with an empty sub header when it does
// not exist. A file that exists but cannot be opened is never replaced.
platform::File openSubFile(MessageBase& base, const std::string& path, bool& created) {
    int error = 0;
    created = false;
    platform::File file = platform::File::openReadWrite(path, error);
    if (file.isOpen()) return file;
    if (error == ENOENT) {
        file = platform::File::createExclusive(path, error);
        created = file.isOpen();
        if (file.isOpen()) {
            std::array<std::uint8_t, POST_HEADER_SIZE> header{};
            if (file.write(header.data(), header.size())) return file;
            error = file.error();
            detail::discardCreated(file);
        }
        fail(base, error, path);
        base.lastFailure.writing = true; // creating the missing file failed
        return {};
    }
    fail(base, error, path);
    return {};
}

// A list of records is its records' bytes one after the other, as the file holds them.
static_assert(sizeof(WwivPostHeader) == POST_HEADER_SIZE &&
              std::is_trivially_copyable_v<WwivPostHeader>);

// Writes records first to last (inclusive) at their place in the file, straight from the list.
bool writeRecords(platform::File& file, const std::vector<WwivPostHeader>& records, int first,
                  int last) {
    return file.writeAt(static_cast<long>(first) * static_cast<long>(POST_HEADER_SIZE),
                        records[static_cast<std::size_t>(first)].data(),
                        static_cast<std::size_t>(last - first + 1) * POST_HEADER_SIZE);
}

// The first record from `first` to `last` (inclusive) in which the two lists differ; last + 1
// when they agree. Runs of records are compared at once, then the one that differs is found.
int firstDifference(const std::vector<WwivPostHeader>& a, const std::vector<WwivPostHeader>& b,
                    int first, int last) {
    constexpr int RUN = 32;
    while (first <= last) {
        const auto n = static_cast<std::size_t>(std::min(RUN, last - first + 1));
        const auto at = static_cast<std::size_t>(first);
        if (std::memcmp(a[at].data(), b[at].data(), n * POST_HEADER_SIZE) != 0) break;
        first += static_cast<int>(n);
    }
    while (first <= last &&
           a[static_cast<std::size_t>(first)].bytes == b[static_cast<std::size_t>(first)].bytes)
        ++first;
    return first;
}

void unload(SubIndex& sub) {
    sub.loadedSub = -1;
    sub.fileName.clear();
    sub.postCount = 0;
    sub.subDirty = false;
    sub.unreadPosts = 0;
    sub.overfull = false;
}

} // namespace

StorageResult loadSub(MessageBase& base, std::int16_t subNumber, std::string_view fileName) {
    SubIndex& sub = base.sub;
    if (subNumber == sub.loadedSub) return StorageResult::Ok;
    unload(sub);
    sub.loadedSub = subNumber;
    if (subNumber < 0) return StorageResult::Ok;

    std::string path = subFilePath(base, fileName);
    bool created = false;
    platform::File file = openSubFile(base, path, created);
    if (!file.isOpen()) {
        unload(sub);
        return StorageResult::IoError;
    }
    std::vector<std::uint8_t> bytes(SUB_FILE_BYTES);
    std::size_t got = file.readAt(0, bytes.data(), bytes.size());
    if (file.error() != 0) {
        fail(base, file.error(), file.path());
        unload(sub);
        return StorageResult::IoError;
    }
    for (std::size_t i = 0; i < POST_LIST_RECORDS; ++i)
        sub.posts[i].assign(bytes.data() + i * POST_HEADER_SIZE, POST_HEADER_SIZE);
    sub.stored = sub.posts;
    // The count is trusted only as far as whole post records were read.
    int wholeRecords = static_cast<int>(got / POST_HEADER_SIZE);
    sub.storedRecords = wholeRecords;
    int postsRead = std::max(wholeRecords - 1, 0);
    const int headerCount = sub.posts[0].postCount();
    sub.postCount = std::min({headerCount, postsRead, MAX_POSTS});
    sub.unreadPosts = headerCount - sub.postCount;
    // More whole records than the list takes, and the header counts them: other software wrote
    // a longer sub. (Records behind the count are left over from removed posts.)
    long length = file.length();
    long records = length > 0 ? length / static_cast<long>(POST_HEADER_SIZE) : 0;
    sub.overfull = headerCount > MAX_POSTS && records > static_cast<long>(MAX_POSTS) + 1;
    sub.fileName = std::string(fileName);
    // A sub header just written must have reached the file.
    if (created && !file.close()) {
        fail(base, file.error(), file.path());
        platform::deleteFile(file.path());
        unload(sub);
        return StorageResult::IoError;
    }
    return StorageResult::Ok;
}

namespace {

// The loaded sub's .SUB file for a flush: the one kept open for it, or opened now (closing the
// one of another sub). `created` when it was missing and is created now. Null on failure.
platform::File* subFileForFlush(MessageBase& base, bool& created) {
    created = false;
    if (base.subFile.isOpen() && base.subFileSub == base.sub.fileName) return &base.subFile;
    if (detail::closeKept(base, base.subFile) != StorageResult::Ok) return nullptr;
    base.subFile = openSubFile(base, subFilePath(base, base.sub.fileName), created);
    if (!base.subFile.isOpen()) return nullptr;
    base.subFileSub = base.sub.fileName;
    return &base.subFile;
}

} // namespace

StorageResult flushSub(MessageBase& base) {
    SubIndex& sub = base.sub;
    if (!sub.subDirty || sub.loadedSub < 0) return StorageResult::Ok;
    if (sub.overfull) return StorageResult::ListFull;
    bool created = false;
    platform::File* opened = subFileForFlush(base, created);
    if (!opened) return StorageResult::IoError;
    platform::File& file = *opened;
    if (created) sub.storedRecords = 1; // gone since it was read: every post is written again
    sub.posts[0].setPostCount(static_cast<std::uint16_t>(sub.postCount));
    int first =
        firstDifference(sub.posts, sub.stored, 1, std::min(sub.postCount, sub.storedRecords - 1));
    // One write from the header when the first change is post 1, else the records that changed
    // and then the header: a run stopped between the two leaves the old count over whole records
    // (at worst a post twice), never a count above the records written.
    bool written = first == 1 ? writeRecords(file, sub.posts, 0, sub.postCount)
                              : (first > sub.postCount ||
                                 writeRecords(file, sub.posts, first, sub.postCount)) &&
                                    writeRecords(file, sub.posts, 0, 0);
    if (!written) {
        fail(base, file.error(), file.path());
        file.close();
        return StorageResult::IoError;
    }
    if (!base.keepFilesOpen && detail::closeKept(base, file) != StorageResult::Ok)
        return StorageResult::IoError;
    // Records before `first` are the same in both: only the header and the rest are copied.
    sub.stored[0] = sub.posts[0];
    if (first <= sub.postCount)
        std::copy(sub.posts.begin() + first, sub.posts.begin() + sub.postCount + 1,
                  sub.stored.begin() + first);
    sub.storedRecords = std::max(sub.storedRecords, sub.postCount + 1);
    sub.unreadPosts = 0; // the header now counts what the file holds
    sub.subDirty = false;
    return StorageResult::Ok;
}

StorageResult deletePost(MessageBase& base, int postNumber) {
    SubIndex& sub = base.sub;
    if (sub.loadedSub < 0 || postNumber < 1 || postNumber > sub.postCount) return StorageResult::Ok;
    MessagePointer text = sub.posts[static_cast<std::size_t>(postNumber)].text();
    std::copy(sub.posts.begin() + postNumber + 1, sub.posts.begin() + sub.postCount + 1,
              sub.posts.begin() + postNumber);
    --sub.postCount;
    sub.subDirty = true;
    // The post leaves the .SUB file before its blocks are freed: a run stopped in between leaves
    // unused blocks, never a post whose blocks another text may take.
    StorageResult flushed = flushSub(base);
    if (flushed != StorageResult::Ok) return flushed;
    return removeMessageText(base, text, sub.fileName);
}

std::uint32_t drawNextSerial(WwivStatus& status) {
    const std::uint32_t serial = status.nextMessageSerial();
    status.setNextMessageSerial(serial + 1);
    return serial;
}

int postToMakeRoom(const SubIndex& sub, int maxMessages) {
    const int limit = std::min(maxMessages, MAX_POSTS);
    return sub.postCount >= limit ? postToRemove(sub) : 0;
}

std::uint32_t highestSerial(const SubIndex& sub) {
    std::uint32_t highest = 0;
    for (int n = 1; n <= sub.postCount; ++n)
        highest = std::max(highest, sub.posts[static_cast<std::size_t>(n)].serial());
    return highest;
}

bool raiseNextSerial(WwivStatus& status, const SubIndex& sub) {
    if (sub.postCount <= 0) return false;
    const std::uint32_t highest = highestSerial(sub);
    if (status.nextMessageSerial() > highest || highest == UINT32_MAX) return false;
    status.setNextMessageSerial(highest + 1);
    return true;
}

int postToRemove(const SubIndex& sub) {
    for (int n = 1; n <= sub.postCount; ++n)
        if ((sub.posts[static_cast<std::size_t>(n)].status() & POST_PERMANENT) == 0) return n;
    return sub.postCount > 0 ? 1 : 0;
}

StorageResult appendPost(MessageBase& base, const WwivPostHeader& post) {
    SubIndex& sub = base.sub;
    if (sub.loadedSub < 0) return StorageResult::NotFound;
    if (sub.postCount >= MAX_POSTS || sub.overfull) return StorageResult::ListFull;
    ++sub.postCount;
    sub.posts[static_cast<std::size_t>(sub.postCount)] = post;
    sub.subDirty = true;
    return StorageResult::Ok;
}

} // namespace wwiv
