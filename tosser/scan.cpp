#include "tosser/scan.h"

#include "tosser/tosser.h"

namespace tosser {

void scanMessageText(Tosser& t, std::string&) { t.scan = MessageScan{}; }
void removeLine(std::string&, std::size_t) {}
void get_AREA(Tosser&, std::string_view) {}
void parseAddressList(Tosser&, std::string_view, std::vector<ftn::NodeAddress>&, std::size_t,
                      const char*) {}

} // namespace tosser
