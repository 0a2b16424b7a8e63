#include "ftn/cmdline.h"

namespace ftn {

StandardRequest standardRequest(std::string_view arg, bool hIsHelp) {
    if (arg == "--help" || arg == "-?" || arg == "/?") return StandardRequest::HELP;
    if (arg == "--version") return StandardRequest::VERSION;
    if (hIsHelp && arg.size() == 2 && (arg[0] == '-' || arg[0] == '/') &&
        (arg[1] == 'h' || arg[1] == 'H'))
        return StandardRequest::HELP;
    return StandardRequest::NONE;
}

StandardRequest findStandardRequest(const std::vector<std::string>& args, bool hIsHelp) {
    StandardRequest found = StandardRequest::NONE;
    for (const std::string& arg : args) {
        StandardRequest request = standardRequest(arg, hIsHelp);
        if (request == StandardRequest::HELP) return request;
        if (request == StandardRequest::VERSION) found = request;
    }
    return found;
}

void printVersion(platform::Console& out, const char* program) {
    out.print("%s (Tidewell) %s\n", program, TIDEWELL_VERSION);
}

} // namespace ftn
