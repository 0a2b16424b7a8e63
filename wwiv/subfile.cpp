// The .SUB file of a sub: its post headers, read whole into the post list and written back
// whole. The file stays closed between operations; the count in the sub header governs, and
// records behind it are ignored.
#include "wwiv/msgbase.h"

#include <algorithm>
#include <cerrno>

namespace wwiv {

namespace {

using detail::fail;

std::string subFilePath(const MessageBase& base, std::string_view fileName) {
    return base.dataDir + std::string(fileName) + ".SUB";
}

// Opens the .SUB file for reading and writing, creating it with an empty sub header when it does
// not exist. A file that exists but cannot be opened is never replaced.
platform::File openSubFile(MessageBase& base, const std::string& path) {
    int error = 0;
    platform::File file = platform::File::openReadWrite(path, error);
    if (file.isOpen()) return file;
    if (error == ENOENT) {
        file = platform::File::createExclusive(path, error);
        if (file.isOpen()) {
            std::array<std::uint8_t, POST_HEADER_SIZE> header{};
            if (file.write(header.data(), header.size())) return file;
            error = file.error();
        }
    }
    fail(base, error, path);
    return {};
}

void unload(SubIndex& sub) {
    sub.loadedSub = -1;
    sub.fileName.clear();
    sub.postCount = 0;
    sub.subDirty = false;
}

} // namespace

StorageResult loadSub(MessageBase& base, std::int16_t subNumber, std::string_view fileName) {
    SubIndex& sub = base.sub;
    if (subNumber == sub.loadedSub) return StorageResult::Ok;
    unload(sub);
    sub.loadedSub = subNumber;
    if (subNumber < 0) return StorageResult::Ok;

    std::string path = subFilePath(base, fileName);
    platform::File file = openSubFile(base, path);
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
        std::copy_n(bytes.begin() + static_cast<long>(i * POST_HEADER_SIZE), POST_HEADER_SIZE,
                    sub.posts[i].bytes.begin());
    // The count is trusted only as far as whole post records were read.
    int wholeRecords = static_cast<int>(got / POST_HEADER_SIZE);
    int postsRead = std::max(wholeRecords - 1, 0);
    sub.postCount = std::min({static_cast<int>(sub.posts[0].postCount()), postsRead, MAX_POSTS});
    sub.fileName = std::string(fileName);
    return StorageResult::Ok;
}

StorageResult flushSub(MessageBase& base) {
    SubIndex& sub = base.sub;
    if (!sub.subDirty || sub.loadedSub < 0) return StorageResult::Ok;
    std::string path = subFilePath(base, sub.fileName);
    platform::File file = openSubFile(base, path);
    if (!file.isOpen()) return StorageResult::IoError;
    sub.posts[0].setPostCount(static_cast<std::uint16_t>(sub.postCount));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(sub.postCount + 1) * POST_HEADER_SIZE);
    for (int i = 0; i <= sub.postCount; ++i)
        bytes.insert(bytes.end(), sub.posts[static_cast<std::size_t>(i)].bytes.begin(),
                     sub.posts[static_cast<std::size_t>(i)].bytes.end());
    if (!file.seek(0) || !file.write(bytes.data(), bytes.size()) || !file.close())
        return fail(base, file.error(), file.path());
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

int postToRemove(const SubIndex& sub) {
    for (int n = 1; n <= sub.postCount; ++n)
        if ((sub.posts[static_cast<std::size_t>(n)].status() & POST_PERMANENT) == 0) return n;
    return sub.postCount > 0 ? 1 : 0;
}

StorageResult appendPost(MessageBase& base, const WwivPostHeader& post) {
    SubIndex& sub = base.sub;
    if (sub.loadedSub < 0) return StorageResult::NotFound;
    if (sub.postCount >= MAX_POSTS) return StorageResult::ListFull;
    ++sub.postCount;
    sub.posts[static_cast<std::size_t>(sub.postCount)] = post;
    sub.subDirty = true;
    return StorageResult::Ok;
}

} // namespace wwiv
