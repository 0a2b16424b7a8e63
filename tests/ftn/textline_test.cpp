// The configuration line reader: CR, CR LF and lone LF end lines, a last line without an end is
// ignored, and an over-long line is reported with its number and its first characters.
#include "ftn/textline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Result = ftn::ConfigLineReader::Result;

// Every line the reader gives for `bytes` until the end (or the first over-long line).
std::vector<std::string> lines(std::string bytes, std::size_t max = 255) {
    ftn::ConfigLineReader reader(std::move(bytes));
    std::vector<std::string> out;
    std::string line;
    while (reader.next(line, max) == Result::Line)
        out.push_back(line);
    return out;
}

using Lines = std::vector<std::string>;

TEST(ConfigLineReader, LineEnds) {
    const struct {
        const char* name;
        std::string bytes;
        Lines expected;
    } cases[] = {
        {"CR", "MYNODE 104/1\rINPATH in\\\r", {"MYNODE 104/1", "INPATH in\\"}},
        {"CR LF", "A\r\nB\r\n", {"A", "B"}},
        {"lone LF", "A\nB\n", {"A", "B"}},
        {"mixed", "A\rB\nC\r\nD\r", {"A", "B", "C", "D"}},
        {"empty lines", "\r\r\n\n", {"", "", ""}},
        {"LF after CR LF is a line of its own", "A\r\n\nB\r", {"A", "", "B"}},
        {"LF then CR", "A\n\rB\r", {"A", "", "B"}},
        {"last line without end", "A\r\nB", {"A"}},
        {"only an unended line", "MYNODE 104/1", {}},
        {"empty file", "", {}},
        {"bytes kept as they are",
         std::string("a\tb \x01\x8d\0c\r", 9),
         {std::string("a\tb \x01\x8d\0c", 8)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lines(c.bytes), c.expected) << c.name;
}

TEST(ConfigLineReader, LineNumbersCountEveryLine) {
    ftn::ConfigLineReader reader("one\r\n\ntwo\rrest");
    std::string line;
    EXPECT_EQ(reader.lineNumber(), 0);
    EXPECT_EQ(reader.next(line, 255), Result::Line);
    EXPECT_EQ(reader.lineNumber(), 1);
    EXPECT_EQ(reader.next(line, 255), Result::Line);
    EXPECT_EQ(reader.lineNumber(), 2);
    EXPECT_EQ(reader.next(line, 255), Result::Line);
    EXPECT_EQ(line, "two");
    EXPECT_EQ(reader.lineNumber(), 3);
    EXPECT_EQ(reader.next(line, 255), Result::End);
    EXPECT_EQ(reader.lineNumber(), 3);
    EXPECT_EQ(reader.next(line, 255), Result::End);
}

TEST(ConfigLineReader, TooLongLines) {
    std::string max(255, 'x');
    // Exactly the limit is a line.
    EXPECT_EQ(lines(max + "\r"), Lines{max});
    EXPECT_EQ(lines(max + "\r\n"), Lines{max});

    // One more character is too long: the line number and the first 255 characters are kept.
    ftn::ConfigLineReader reader("ok\r\n" + max + "yz\r\n");
    std::string line;
    EXPECT_EQ(reader.next(line, 255), Result::Line);
    EXPECT_EQ(reader.next(line, 255), Result::TooLong);
    EXPECT_EQ(reader.lineNumber(), 2);
    EXPECT_EQ(line, max);

    // The check is made as the characters arrive, also on a last line without an end.
    ftn::ConfigLineReader unended(max + "z");
    EXPECT_EQ(unended.next(line, 255), Result::TooLong);
    EXPECT_EQ(unended.lineNumber(), 1);

    // A small limit, as a caller with a shorter field uses it.
    ftn::ConfigLineReader small("12345\r123456\r");
    EXPECT_EQ(small.next(line, 5), Result::Line);
    EXPECT_EQ(line, "12345");
    EXPECT_EQ(small.next(line, 5), Result::TooLong);
    EXPECT_EQ(line, "12345");
}

// A caller that carries on after an over-long line gets the next real line, numbered as the
// file counts it; the cut-off rest of a line never comes back as a line of its own.
TEST(ConfigLineReader, CallAfterTooLongLine) {
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::pair<Result, std::string>> expected; // result and line, numbered from 1
    } cases[] = {
        {"CR LF", "abcdef\r\nNEXT\r\n", {{Result::TooLong, "abc"}, {Result::TooLong, "NEX"}}},
        {"short line after",
         "abcdef\r\nNE\r\nxy\r",
         {{Result::TooLong, "abc"}, {Result::Line, "NE"}, {Result::Line, "xy"}}},
        {"lone CR", "abcd\rok\r", {{Result::TooLong, "abc"}, {Result::Line, "ok"}}},
        {"lone LF", "abcd\nok\n", {{Result::TooLong, "abc"}, {Result::Line, "ok"}}},
        {"CR then empty line",
         "abcd\r\rok\r",
         {{Result::TooLong, "abc"}, {Result::Line, ""}, {Result::Line, "ok"}}},
        {"one over at the end", "abcd", {{Result::TooLong, "abc"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ftn::ConfigLineReader reader(c.bytes);
        std::string line;
        int number = 0;
        for (const auto& [result, text] : c.expected) {
            EXPECT_EQ(reader.next(line, 3), result);
            EXPECT_EQ(line, text);
            EXPECT_EQ(reader.lineNumber(), ++number);
        }
        EXPECT_EQ(reader.next(line, 3), Result::End);
        EXPECT_EQ(reader.lineNumber(), number);
    }
}

TEST(Keyword, PrefixWithoutRegardToCase) {
    const struct {
        std::string_view text;
        std::string_view keyword;
        bool match;
    } cases[] = {
        {"MYNODE 104/1", "MYNODE", true},
        {"mynode 104/1", "MYNODE", true},
        {"MyNoDe", "MYNODE", true},
        {"MYNODEX", "MYNODE", true},
        {"MYNOD", "MYNODE", false},
        {" MYNODE", "MYNODE", false},
        {"all", "ALL", true},
        {"ALLx", "ALL", true},
        {"AL", "ALL", false},
        {"", "ALL", false},
        {"anything", "", true},
        {"\xc1LL", "ALL", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ftn::startsWithKeyword(c.text, c.keyword), c.match) << c.text << " " << c.keyword;
}

// Lines that look like keyword lines (so a misspelt keyword can be reported) and comments.
TEST(KeywordLikeWord, WordsOfCapitalsBeforeABlankOrTheEnd) {
    const struct {
        std::string_view text;
        std::string_view word;
    } cases[] = {
        {"MYNOD 250/1", "MYNOD"},
        {"INBOUND\t/srv", "INBOUND"},
        {"OUTBOUND", "OUTBOUND"},
        {"MY", "MY"},
        {"A comment", ""},
        {"; MYNODE", ""},
        {"Note: text", ""},
        {"NOTE: text", ""},
        {"Mynod 250/1", ""},
        {"MYNOD2 1/1", ""},
        {"", ""},
        {"-- ROUTE", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ftn::keywordLikeWord(c.text), c.word) << c.text;
}

TEST(SkipBlanks, SpacesAndTabsOnly) {
    EXPECT_EQ(ftn::skipBlanks(" \t x y"), "x y");
    EXPECT_EQ(ftn::skipBlanks("\rx"), "\rx");
    EXPECT_EQ(ftn::skipBlanks("  "), "");
    EXPECT_EQ(ftn::skipBlanks(""), "");
}

} // namespace
