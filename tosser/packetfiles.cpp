#include "tosser/packetfiles.h"

namespace tosser {

PacketFileCache::~PacketFileCache() { closeAll(); }
int PacketFileCache::open(const std::string&, std::string_view) { return 0; }
int PacketFileCache::append(std::string_view) { return 0; }
void PacketFileCache::closeCurrent() { current_ = nullptr; }
int PacketFileCache::flushAll() { return 0; }
int PacketFileCache::closeAll() { return 0; }
int PacketFileCache::writeOut(Entry&, bool) { return 0; }
int PacketFileCache::evictOne() { return 0; }

} // namespace tosser
