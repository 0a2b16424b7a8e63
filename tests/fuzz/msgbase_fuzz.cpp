// libFuzzer target for the message base storage over damaged files. The input is split into a
// .SUB file and the start of a .DAT file (its block table and whatever blocks follow): bytes 0
// and 1 give the length of the .SUB part, the rest is the .DAT part. The sub is loaded, the
// first posts' texts are read, a post is removed, a new post is saved and appended, and the sub
// is flushed and loaded again. Checks: the post count never exceeds the records read or the list
// capacity, every chain stays inside 1-2047 and below 2048 blocks, a text saved reads back
// exactly, and the reloaded sub holds the posts the list held.
#include "platform/bytes.h"
#include "tests/fuzz/fuzzdir.h"
#include "wwiv/msgbase.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr int POSTS_READ = 16; // texts read per input (a looping chain costs 2047 block reads)

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "message base check failed: %s\n", what);
    __builtin_trap();
}

void checkChain(const wwiv::BlockTable& table, std::uint32_t first) {
    std::vector<int> blocks = wwiv::chainBlocks(table, first);
    check(blocks.size() <= static_cast<std::size_t>(wwiv::LAST_BLOCK), "chain bounded");
    for (int block : blocks)
        check(wwiv::isTextBlock(block), "chain inside the block numbers");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzdir::Inside inside;
    std::size_t subLength = size >= 2 ? platform::get16(data) : 0;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    rest.remove_prefix(std::min<std::size_t>(2, size));
    subLength = std::min(subLength, rest.size());
    ::mkdir("MSGS", 0700);
    ::mkdir("DATA", 0700);
    fuzzdir::writeBytes("DATA/GENERAL.SUB", rest.substr(0, subLength));
    if (rest.size() > subLength) fuzzdir::writeBytes("MSGS/GENERAL.DAT", rest.substr(subLength));

    wwiv::MessageBase base;
    base.messageDir = "MSGS\\";
    base.dataDir = "DATA\\";
    std::uint32_t nextSerial = 1;
    base.takeSerial = [&](std::uint32_t& serial, wwiv::StorageFailure&) {
        serial = nextSerial++;
        return true;
    };

    check(wwiv::loadSub(base, 0, "GENERAL") == wwiv::StorageResult::Ok, "damaged sub loads");
    int records = static_cast<int>(subLength / wwiv::POST_HEADER_SIZE);
    check(base.sub.postCount >= 0 && base.sub.postCount <= wwiv::MAX_POSTS,
          "count inside the list");
    check(base.sub.postCount <= std::max(records - 1, 0), "count inside the records read");

    for (int n = 1; n <= base.sub.postCount && n <= POSTS_READ; ++n) {
        wwiv::MessagePointer pointer = base.sub.posts[static_cast<std::size_t>(n)].text();
        std::string text;
        wwiv::StorageResult read = wwiv::readMessageText(base, pointer, "GENERAL", text);
        check(read == wwiv::StorageResult::Ok || read == wwiv::StorageResult::NotFound,
              "damaged text reads");
        if (pointer.storageType() == wwiv::STORAGE_BLOCKS) {
            check(text.size() <= static_cast<std::size_t>(wwiv::LAST_BLOCK) * wwiv::BLOCK_SIZE,
                  "text bounded by the chain");
            checkChain(base.table, pointer.location());
        }
    }

    if (base.sub.postCount > 0) {
        int victim = 1 + static_cast<int>(size % static_cast<std::size_t>(base.sub.postCount));
        check(wwiv::deletePost(base, victim) == wwiv::StorageResult::Ok, "post removed");
    }

    const std::string body = "Fuzz\r\nText\r\n\x1A";
    wwiv::MessagePointer pointer;
    pointer.setStorageType(wwiv::STORAGE_BLOCKS);
    wwiv::StorageResult saved = wwiv::saveMessageText(base, body, pointer, "GENERAL");
    check(saved == wwiv::StorageResult::Ok || saved == wwiv::StorageResult::SubFull, "text saved");
    if (saved == wwiv::StorageResult::Ok) {
        std::string text;
        check(wwiv::readMessageText(base, pointer, "GENERAL", text) == wwiv::StorageResult::Ok &&
                  text == body.substr(0, body.size() - 1),
              "saved text reads back");
        wwiv::WwivPostHeader post;
        post.setTitle("Fuzz");
        post.setText(pointer);
        wwiv::StorageResult appended = wwiv::appendPost(base, post);
        check(appended == wwiv::StorageResult::Ok || appended == wwiv::StorageResult::ListFull,
              "post appended");
    }
    check(wwiv::flushSub(base) == wwiv::StorageResult::Ok, "sub flushed");
    int count = base.sub.postCount;
    std::vector<wwiv::WwivPostHeader> posts(base.sub.posts.begin(),
                                            base.sub.posts.begin() + count + 1);
    check(wwiv::loadSub(base, -1, "") == wwiv::StorageResult::Ok, "sub unloaded");
    check(wwiv::loadSub(base, 0, "GENERAL") == wwiv::StorageResult::Ok, "sub loads again");
    check(base.sub.postCount == count, "count survives the flush");
    for (int n = 0; n <= count; ++n)
        check(base.sub.posts[static_cast<std::size_t>(n)].bytes ==
                  posts[static_cast<std::size_t>(n)].bytes,
              "posts survive the flush");

    fuzzdir::emptyDirectory(fuzzdir::root());
    return 0;
}
