// The arguments that ask every program for its usage or its version, and the version line.
#include "ftn/cmdline.h"

#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ftn::StandardRequest;

TEST(StandardRequest, HelpAndVersionArguments) {
    // The one-letter forms take "-" or "/" and either case, but the long words must match exactly
    // in lower case. The whole argument is compared, so "-hx" and "--versions" ask for nothing.
    const struct {
        const char* arg;
        StandardRequest request;
    } cases[] = {
        {"--help", StandardRequest::HELP},
        {"-?", StandardRequest::HELP},
        {"/?", StandardRequest::HELP},
        {"--version", StandardRequest::VERSION},
        {"-h", StandardRequest::HELP},
        {"-H", StandardRequest::HELP},
        {"/h", StandardRequest::HELP},
        {"/H", StandardRequest::HELP},
        // A switch that only starts like one of them is the program's own (beckon's -H).
        {"-H250/1", StandardRequest::NONE},
        {"-hx", StandardRequest::NONE},
        {"--HELP", StandardRequest::NONE},
        {"--versions", StandardRequest::NONE},
        {"-v", StandardRequest::NONE},
        {"h", StandardRequest::NONE},
        {"-", StandardRequest::NONE},
        {"", StandardRequest::NONE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ftn::standardRequest(c.arg), c.request) << c.arg;
    }
}

TEST(StandardRequest, HelpWinsOverTheVersionAnywhereInTheArguments) {
    using Args = std::vector<std::string>;
    // A help request is found even after a version request, so the search cannot stop at the first
    // "--version". In the fourth row "-?" comes last and still wins.
    const struct {
        Args args;
        StandardRequest found;
    } cases[] = {
        {{}, StandardRequest::NONE},
        {{"-T", "-V"}, StandardRequest::NONE},
        {{"-T", "--version"}, StandardRequest::VERSION},
        {{"--version", "-T", "-?"}, StandardRequest::HELP},
        {{"-h", "--version"}, StandardRequest::HELP},
        {{"-E", "--version", "-L"}, StandardRequest::VERSION},
    };
    for (const auto& c : cases) {
        // A vector has no stream operator of its own, so PrintToString turns the arguments into
        // text for the failure message.
        EXPECT_EQ(ftn::findStandardRequest(c.args), c.found) << ::testing::PrintToString(c.args);
    }
}

// After a command only the word right after it asks; later words are the command's operands.
TEST(StandardRequest, AToolCommandLooksOnlyAtItsFirstOperand) {
    using Args = std::vector<std::string>;
    const struct {
        Args args;
        // When true, the first word is taken as a command and only the word at index 1 is looked
        // at. So "post --to --help" finds nothing, because "--help" stands at index 2, and "list"
        // alone has no such word. When false, the search covers all the words, the first included.
        bool firstIsCommand;
        StandardRequest found;
    } cases[] = {
        {{"post", "--help"}, true, StandardRequest::HELP},
        {{"post", "-h"}, true, StandardRequest::HELP},
        {{"list", "--version"}, true, StandardRequest::VERSION},
        {{"post", "--to", "--help"}, true, StandardRequest::NONE},
        {{"list", "FILE", "--version"}, true, StandardRequest::NONE},
        {{"list"}, true, StandardRequest::NONE},
        // Without a command every argument counts, the command word's place included.
        {{"--version"}, false, StandardRequest::VERSION},
        {{"bogus", "x", "--help"}, false, StandardRequest::HELP},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ftn::findToolRequest(c.args, c.firstIsCommand), c.found)
            << ::testing::PrintToString(c.args);
    }
}

TEST(StandardRequest, VersionLine) {
    // The console keeps what is printed in two strings, out and err, so the test can also tell
    // that nothing went to the error side.
    platform::CapturingConsole out;
    ftn::printVersion(out, "tidemesh");
    // The expected line is built from the version constant, so a new version number needs no
    // change here.
    EXPECT_EQ(out.out, std::string("tidemesh (Tidewell) ") + ftn::TIDEWELL_VERSION + "\n");
    EXPECT_EQ(out.err, "");
}

TEST(StandardRequest, AnswerPrintsUsageOrVersionOrNothing) {
    // The answer is true when something was printed and false when the arguments asked for
    // neither, so a caller can tell whether the request has been dealt with.
    const struct {
        StandardRequest request;
        bool answered;
        // This is only the start of the expected output: the VERSION row stops before the version
        // number, which keeps the table free of it.
        const char* out;
    } cases[] = {
        {StandardRequest::HELP, true, "usage\n"},
        {StandardRequest::VERSION, true, "beckon (Tidewell) "},
        {StandardRequest::NONE, false, ""},
    };
    for (const auto& c : cases) {
        platform::CapturingConsole out;
        // The usage text comes from the caller's callback, which captures the console by reference
        // and so prints into the same captured output. It has to run only for HELP, or "usage"
        // would show up in the other two rows.
        bool answered =
            ftn::answerStandardRequest(c.request, out, "beckon", [&] { out.print("usage\n"); });
        EXPECT_EQ(answered, c.answered);
        // The output is cut to the length of the expected start before comparing. For NONE that
        // length is 0, so this check passes whatever was printed.
        EXPECT_EQ(out.out.substr(0, std::string(c.out).size()), c.out);
        // The comparison above proves nothing for an empty expected start, so the silence of NONE
        // is checked on its own.
        if (c.request == StandardRequest::NONE) {
            EXPECT_EQ(out.out, "");
        }
    }
}

} // namespace
