// SPDX-License-Identifier: Apache-2.0
// Log and assertion reports, version queries, and the version line written at
// load, read from a child run of this very program.
#include "hostLocale.h"
#include "testSupport.h"

#include <vesk/log.h>
#include <vesk/versionInfo.h>
#include <vesk/veskAssert.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <exception>
#include <fstream>
#include <ios>
#include <iostream>
#include <locale>
#include <regex>
#include <streambuf>
#include <string>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

using Vesk_v3::AssertionException;
using Vesk_v3::VersionInfo;
using VeskTest::captureStderr;

// The late-load tests load a second copy of the library, which defines the
// same exported globals again; AddressSanitizer would stop on that as an ODR
// violation. Nothing else here depends on that check.
extern "C" const char* __asan_default_options() {
    // The sanitizer's runtime looks this function up by name at startup; in a build without it
    // nobody calls the function.
    return "detect_odr_violation=0";
}

namespace {

// Makes std::cerr refuse every write and throw on it, as a host that enabled
// stream exceptions would see a closed error stream; restores it when done.
class FailingStderr {
public:
    // The order matters. The buffer is constructed before its address is used because it is
    // declared first, and rdbuf also clears the stream's error state, so enabling exceptions
    // afterwards cannot throw over an old badbit.
    FailingStderr() : fPrevious(std::cerr.rdbuf(&fRefusing)) {
        std::cerr.exceptions(std::ios_base::badbit);
    }
    ~FailingStderr() {
        // Exceptions go off first, so that nothing can throw out of the destructor. The old buffer
        // must be back before fRefusing is destroyed, or std::cerr would point to a dead object.
        std::cerr.exceptions(std::ios_base::goodbit);
        std::cerr.rdbuf(fPrevious);
        std::cerr.clear();
    }
    // A copy would put the buffer back a second time, so copying is ruled out.
    FailingStderr(const FailingStderr&) = delete;
    FailingStderr& operator=(const FailingStderr&) = delete;

private:
    // Has no buffer of its own, so single characters go to overflow and strings to xsputn. Both
    // report that nothing was written, the stream sets badbit, and the mask turns that into an
    // exception.
    struct Refusing : std::streambuf {
        int overflow(int) override { return traits_type::eof(); }
        std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
    };
    Refusing fRefusing;
    std::streambuf* fPrevious;
};

TEST(Log, WritesTheMessageThenFileLineAndFunctionIndented) {
    struct Case {
        const char* function;
        const char* file;
        int line;
        std::string message;
        std::string expected;
    };
    // The edge cases: an empty message still gets its newline, a message that ends in a newline is
    // followed by an empty line, a negative line number is written as it is, and null names become
    // empty text.
    const Case cases[] = {
        {"f", "a/b", 12, "x", "x\n\tFile: a/b\n\tLine: 12\n\tFunction: f\n"},
        {"f", "a/b", 12, "", "\n\tFile: a/b\n\tLine: 12\n\tFunction: f\n"},
        {"f", "a/b", -3, "caught exception boom\n",
         "caught exception boom\n\n\tFile: a/b\n\tLine: -3\n\tFunction: f\n"},
        {nullptr, nullptr, 0, "m", "m\n\tFile: \n\tLine: 0\n\tFunction: \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(captureStderr([&c] { Vesk_v3::log(c.function, c.file, c.line, c.message); }),
                  c.expected);
    }
}

TEST(Log, WritesTheLineInDecimalWhateverNumberFormatTheHostLeftOnTheStream) {
    struct Case {
        const char* name;
        std::ios_base::fmtflags flags;
    };
    // Under these flags a plain insertion of 255 would give ff, 377, 0XFF or +255.
    const Case cases[] = {
        {"hex", std::ios_base::hex},
        {"oct", std::ios_base::oct},
        {"hex, showbase, uppercase",
         std::ios_base::hex | std::ios_base::showbase | std::ios_base::uppercase},
        {"showpos", std::ios_base::dec | std::ios_base::showpos},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::ios_base::fmtflags previous = std::cerr.flags(c.flags);
        const std::string written = captureStderr([] { Vesk_v3::log("f", "a/b", 255, "x"); });
        // Restored before the check, so one case cannot affect the next.
        std::cerr.flags(previous);
        EXPECT_EQ(written, "x\n\tFile: a/b\n\tLine: 255\n\tFunction: f\n");
    }
}

TEST(Diagnostics, NumbersAreWrittenWithoutTheHostsDigitGrouping) {
    // Streams created while this locale is installed take it over, so a report built in a fresh
    // string stream would have its digits grouped too.
    const VeskTest::GlobalLocale grouping(VeskTest::groupingLocale());
    EXPECT_EQ(captureStderr([] { Vesk_v3::log("f", "a/b", 1234567, "x"); }),
              "x\n\tFile: a/b\n\tLine: 1234567\n\tFunction: f\n");
    std::string thrown;
    const std::string written = captureStderr([&] {
        try {
            // The exception is caught inside the captured call, so captureStderr finishes normally
            // and returns the text.
            Vesk_v3::handleAssert("f", "a/b", 1234, "p", nullptr);
        } catch (const AssertionException& e) {
            thrown = e.what();
        }
    });
    EXPECT_EQ(written, "Assertion failed: \"p\"\n\tFile: a/b\n\tLine: 1234\n\tFunction: f\n");
    // The text of the exception is the whole report, with its line breaks, and not a shortened
    // form.
    EXPECT_EQ(thrown, written);
}

TEST(Diagnostics, ReportsIgnoreAndKeepTheFormattingStateTheHostLeftOnTheStream) {
    // The formatting state a host may leave on std::cerr.
    struct StreamState {
        const char* what;
        std::streamsize width;
        char fill;
        std::ios_base::fmtflags flags;
        std::streamsize precision;
        bool groupingLocale;
    };
    // The flags as found serve as the base of several cases, so that those change only the
    // adjustment.
    const std::ios_base::fmtflags plain = std::cerr.flags();
    const StreamState states[] = {
        {"width 12, fill *", 12, '*', plain, 6, false},
        {"width 80, left, fill -", 80, '-', plain | std::ios_base::left, 6, false},
        {"width 80, internal", 80, '0', plain | std::ios_base::internal, 6, false},
        {"hex, showpos, uppercase, precision 2", 0, ' ',
         std::ios_base::hex | std::ios_base::showpos | std::ios_base::uppercase, 2, false},
        {"grouping locale on the stream", 0, ' ', plain, 6, true},
        {"everything at once", 30, '#',
         std::ios_base::oct | std::ios_base::showbase | std::ios_base::right, 1, true},
    };
    const std::string logged = "x\n\tFile: a/b\n\tLine: 1234567\n\tFunction: f\n";
    const std::string asserted =
        "Assertion failed: \"p\"\n\tFile: a/b\n\tLine: 1234\n\tFunction: f\n";
    for (const auto& c : states) {
        SCOPED_TRACE(c.what);
        // imbue returns the locale it replaces, so both branches yield the one to put back at the
        // end.
        const std::locale previousLocale =
            c.groupingLocale ? std::cerr.imbue(VeskTest::groupingLocale()) : std::cerr.getloc();
        // Kept to check after the calls that the library left the stream's locale as it was.
        const std::locale set = std::cerr.getloc();
        const std::ios_base::fmtflags previousFlags = std::cerr.flags(c.flags);
        const char previousFill = std::cerr.fill(c.fill);
        const std::streamsize previousPrecision = std::cerr.precision(c.precision);

        // Set last and right before the call, because a formatted insertion consumes the width and
        // resets it to 0.
        std::cerr.width(c.width);
        const std::string log = captureStderr([] { Vesk_v3::log("f", "a/b", 1234567, "x"); });
        // Read between the two calls, so that log and handleAssert are each held to leaving the
        // width pending.
        const std::streamsize widthAfterLog = std::cerr.width();
        const std::string report = captureStderr([] {
            try {
                Vesk_v3::handleAssert("f", "a/b", 1234, "p", nullptr);
            } catch (const AssertionException&) {
            }
        });
        const std::streamsize widthAfterAssert = std::cerr.width();
        const std::ios_base::fmtflags flagsAfter = std::cerr.flags();
        const char fillAfter = std::cerr.fill();
        const std::streamsize precisionAfter = std::cerr.precision();
        const std::locale localeAfter = std::cerr.getloc();

        // Everything needed for the checks is in locals by now, so the stream is put back before
        // any check runs, and the next state starts from the original one.
        std::cerr.width(0);
        std::cerr.precision(previousPrecision);
        std::cerr.fill(previousFill);
        std::cerr.flags(previousFlags);
        std::cerr.imbue(previousLocale);

        EXPECT_EQ(log, logged);
        EXPECT_EQ(report, asserted);
        // The host's pending width is still pending for its own next output.
        EXPECT_EQ(widthAfterLog, c.width);
        // A width of 0 here in the cases that set 12, 80 or 30 would mean that a report had used
        // up the host's width.
        EXPECT_EQ(widthAfterAssert, c.width);
        EXPECT_EQ(flagsAfter, c.flags);
        EXPECT_EQ(fillAfter, c.fill);
        EXPECT_EQ(precisionAfter, c.precision);
        EXPECT_TRUE(localeAfter == set);
    }
}

TEST(Log, IgnoresErrorsOfTheStream) {
    // The stream now throws on a failed write, so the test passes only if log keeps that exception
    // to itself.
    FailingStderr failing;
    EXPECT_NO_THROW(Vesk_v3::log("f", "a/b", 12, "x"));
}

TEST(HandleAssert, WritesTheReportAndThrowsItAsAssertionException) {
    struct Case {
        const char* function;
        const char* file;
        const char* expression;
        const char* description;
        std::string expected;
    };
    // A null description drops its line from the report, while an empty one keeps the line with
    // nothing after the label. Null names and a null expression are written as empty text.
    const Case cases[] = {
        {"f", "a/b", "p != 0", nullptr,
         "Assertion failed: \"p != 0\"\n\tFile: a/b\n\tLine: 7\n\tFunction: f\n"},
        {"f", "a/b", "p != 0", "no item",
         "Assertion failed: \"p != 0\"\n\tFile: a/b\n\tLine: 7\n\tFunction: f\n\tDescription: no "
         "item\n"},
        {"f", "a/b", "p", "",
         "Assertion failed: \"p\"\n\tFile: a/b\n\tLine: 7\n\tFunction: f\n\tDescription: \n"},
        {nullptr, nullptr, nullptr, nullptr,
         "Assertion failed: \"\"\n\tFile: \n\tLine: 7\n\tFunction: \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Starts empty, so if nothing is thrown the comparison with the expected report fails.
        std::string thrown;
        const std::string written = captureStderr([&] {
            try {
                Vesk_v3::handleAssert(c.function, c.file, 7, c.expression, c.description);
            } catch (const AssertionException& e) {
                thrown = e.what();
            }
        });
        EXPECT_EQ(written, c.expected);
        EXPECT_EQ(thrown, c.expected);
    }
    // Hosts that catch std::exception must get these too, and the compiler checks it.
    static_assert(std::is_base_of<std::exception, AssertionException>::value, "");
}

TEST(HandleAssert, ThrowsAssertionExceptionEvenWhenTheStreamFails) {
    std::string thrown;
    {
        // The inner block ends before the check, so std::cerr works again by the time a failure
        // could be reported.
        FailingStderr failing;
        try {
            Vesk_v3::handleAssert("f", "a/b", 7, "p != 0", nullptr);
        } catch (const AssertionException& e) {
            thrown = e.what();
        } catch (const std::exception& e) {
            thrown = std::string("other exception: ") + e.what();
        }
    }
    EXPECT_EQ(thrown, "Assertion failed: \"p != 0\"\n\tFile: a/b\n\tLine: 7\n\tFunction: f\n");
}

TEST(HandleAssert, TheAssertMacroReportsOnlyAFailedCondition) {
    int value = 1;
    // A condition that holds writes nothing, and an exception here would escape the lambda and
    // fail the test.
    EXPECT_EQ(captureStderr([&] { VESK_ASSERT(value == 1, "fine"); }), "");
    std::string report;
    // The captured text is dropped; the capture only keeps the expected report out of the test's
    // own output.
    captureStderr([&] {
        try {
            VESK_ASSERT(value == 2, "value must be two");
        } catch (const AssertionException& e) {
            report = e.what();
        }
    });
    // The condition appears as its source text, "value == 2". The directory and the line number
    // depend on the build and on edits to this file, so the report is checked in pieces.
    EXPECT_EQ(report.rfind("Assertion failed: \"value == 2\"\n\tFile: ", 0), 0u) << report;
    EXPECT_NE(report.find("test_diagnostics.cpp\n\tLine: "), std::string::npos) << report;
    EXPECT_NE(report.find("\tDescription: value must be two\n"), std::string::npos) << report;
}

TEST(VersionInfo, ReportsThisReleaseAndTheBuildsFacts) {
    EXPECT_EQ(VersionInfo::getMajorVersion(), 3);
    EXPECT_EQ(VersionInfo::getMinorVersion(), 0);
    EXPECT_EQ(VersionInfo::getPatchLevel(), 0);
    EXPECT_EQ(VersionInfo::getBuildNumber(), VESK_TEST_BUILD_NUMBER);
    // regex_match must cover the whole text, so this asks for a full 40-digit hash in lower case
    // and rejects a shortened one.
    EXPECT_TRUE(std::regex_match(VersionInfo::getGitCommit(), std::regex("[0-9a-f]{40}")))
        << VersionInfo::getGitCommit();
    EXPECT_STRNE(VersionInfo::getGitBranch(), "");
    std::cmatch m;
    // The text holds the date twice: month/day/year with slashes, then year, month, day, hour and
    // minute run together. Groups 2 to 4 are the first form and groups 5 to 9 the second, so they
    // can be checked against each other.
    ASSERT_TRUE(
        std::regex_match(VersionInfo::getBuildDate(), m,
                         std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (\\d\\d)/(\\d\\d)/(\\d{4}), "
                                    "(\\d{4})(\\d\\d)(\\d\\d)(\\d\\d)(\\d\\d)")))
        << VersionInfo::getBuildDate();
    EXPECT_EQ(m[4], m[5]); // year
    EXPECT_EQ(m[2], m[6]); // month
    EXPECT_EQ(m[3], m[7]); // day
    // Two digits could still read 99, so the hour and the minute get a range check on top of the
    // pattern.
    EXPECT_LT(std::stoi(m[8]), 24);
    EXPECT_LT(std::stoi(m[9]), 60);
}

// The case a child run executes alone, so that its stderr is what the library
// wrote at load; it checks only that the loaded library is the one built.
TEST(VersionLine, ChildRunSeesTheLibraryItWasBuiltWith) {
    EXPECT_EQ(VersionInfo::getMajorVersion(), 3);
}

std::string quoteForShell(const std::string& s) {
    // Inside single quotes the shell takes everything literally except the quote itself. That one
    // is written by closing, adding an escaped quote and opening again, so it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : s)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// What this program writes to stderr when loaded with the variable set to
// `value` (unset when null), running only the trivial case above.
std::string stderrOfChildRun(const char* value) {
    std::array<char, 4096> self{};
    // readlink adds no terminator, so the returned length is what marks the end of the path; it is
    // passed on below when the string is built.
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    // This text matches neither an empty result nor a version line, so a failed setup fails the
    // calling test.
    if (n <= 0) return "<no /proc/self/exe>";
    // Removes a value inherited from the environment of this run, which would otherwise decide the
    // outcome of the unset case.
    std::string command = "env -u QUENDAL_DUMP_VERSION_INFO ";
    if (value != nullptr)
        command += quoteForShell(std::string("QUENDAL_DUMP_VERSION_INFO=") + value) + " ";
    // The order of the redirections matters: stderr is sent to the pipe first, and only then is
    // stdout discarded. The other way round both would be lost.
    command += quoteForShell(std::string(self.data(), static_cast<std::size_t>(n))) +
               " --gtest_filter=VersionLine.ChildRunSeesTheLibraryItWasBuiltWith 2>&1 >/dev/null "
               "</dev/null";
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) return "<popen failed>";
    std::string output;
    std::array<char, 512> buffer{};
    std::size_t got = 0;
    // Reads until the child closes its end, in chunks of at most 512 bytes, so output of any
    // length is collected.
    while ((got = fread(buffer.data(), 1, buffer.size(), child)) > 0)
        output.append(buffer.data(), got);
    const int status = pclose(child);
    // A failed child changes the returned text, so a test that expects empty output cannot pass
    // because the child crashed silently.
    if (status != 0) output += "<child exit status " + std::to_string(status) + ">";
    return output;
}

// Builds the line from the library's own getters, with twelve spaces in front and the commit cut
// to its first 7 digits.
std::string expectedVersionLine() {
    return std::string(12, ' ') + "vesk: vesk version 3.0.0 (" + VersionInfo::getBuildDate() +
           ", build " + std::to_string(VersionInfo::getBuildNumber()) + ", commit " +
           std::string(VersionInfo::getGitCommit()).substr(0, 7) + ", branch " +
           VersionInfo::getGitBranch() + ")\n";
}

TEST(VersionLine, ANonZeroIntegerPrintsTheLineOnceAtLoad) {
    // Read as atoi reads, but saturating: values past the int range still
    // count as non-zero (a wrapping conversion would make 4294967296 zero).
    const char* values[] = {"1",
                            "2",
                            " 7",
                            "\t5x",
                            "-3",
                            "+4",
                            "007",
                            "99999999999999999999",
                            "4294967296",
                            "-4294967296",
                            "-99999999999999999999"};
    for (const char* value : values) {
        SCOPED_TRACE(std::string("value '") + value + "'");
        // Full equality also shows that the line comes once; a second copy would make the output
        // longer.
        EXPECT_EQ(stderrOfChildRun(value), expectedVersionLine());
    }
}

// A copy of the library file, loaded under a new name, runs its load-time
// initialisers again: that is how a host that loads the library late (after
// touching std::cerr itself) meets the version line.
TEST(VersionLine, ALibraryLoadedLateLaysOutTheLineWhateverTheHostLeftOnTheStream) {
    Dl_info info{};
    // Asks the loader which file the function was loaded from, which finds the library without a
    // path built into the test. A result of 0 means that no file matched.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&VersionInfo::getMajorVersion), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    const std::string library = info.dli_fname;

    struct Case {
        const char* name;
        std::ios_base::fmtflags adjust;
        char fill;
        std::streamsize width; // pending on the stream
    };
    // The twelve leading spaces are what a foreign fill character or adjustment would spoil, for
    // instance by turning them into stars.
    const Case cases[] = {
        {"left, filled with *", std::ios_base::left, '*', 0},
        {"internal, filled with 0", std::ios_base::internal, '0', 0},
        {"right, filled with #", std::ios_base::right, '#', 0},
        {"width 200 pending, filled with *", std::ios_base::right, '*', 200},
    };
    std::vector<std::string> copies;
    const char* previousValue = std::getenv("QUENDAL_DUMP_VERSION_INFO");
    // The value is copied because setenv may invalidate the pointer getenv returned. After that
    // the old pointer serves only to tell set from unset.
    const std::string kept = previousValue ? previousValue : "";
    setenv("QUENDAL_DUMP_VERSION_INFO", "1", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string copy = "/tmp/vesk-late-load-XXXXXX";
        // mkstemp creates the file and writes the chosen name over the XXXXXX in place, so it
        // needs writable characters. Only the name is used later, so the descriptor is closed at
        // once.
        const int fd = mkstemp(copy.data());
        ASSERT_GE(fd, 0);
        close(fd);
        copies.push_back(copy);
        {
            std::ifstream in(library, std::ios::binary);
            std::ofstream out(copy, std::ios::binary | std::ios::trunc);
            out << in.rdbuf();
        }
        // The mask limits the change to the adjustment bits, and the returned value is the
        // complete old flags.
        const std::ios_base::fmtflags previousFlags =
            std::cerr.setf(c.adjust, std::ios_base::adjustfield);
        const char previousFill = std::cerr.fill(c.fill);
        std::cerr.width(c.width);
        void* handle = nullptr;
        // The loader tells libraries apart by file, so each copy counts as a new one and its
        // initialisers run inside this call.
        const std::string written =
            captureStderr([&] { handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL); });
        // Must be read before the reset below, which would hide whether the library had consumed
        // the width.
        EXPECT_EQ(std::cerr.width(), c.width) << "the host's pending width was used up";
        std::cerr.width(0);
        std::cerr.flags(previousFlags);
        std::cerr.fill(previousFill);
        // Checked only after the stream has its old state back, because a failed ASSERT leaves the
        // test at once.
        ASSERT_NE(handle, nullptr) << dlerror();
        EXPECT_EQ(written, expectedVersionLine());
    }
    // A variable that was set to an empty value and one that was not set are different states, and
    // each is restored as it was.
    if (previousValue)
        setenv("QUENDAL_DUMP_VERSION_INFO", kept.c_str(), 1);
    else
        unsetenv("QUENDAL_DUMP_VERSION_INFO");
    // The copies stay loaded (their statics die at exit); only the files go.
    for (const auto& copy : copies)
        std::remove(copy.c_str());
}

// In a child, so that an exception out of the load-time initialiser, which
// ends the process, shows as the child's death instead of this program's.
TEST(VersionLine, ALateLoadSurvivesAnErrorStreamThatThrows) {
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&VersionInfo::getMajorVersion), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    std::string copy = "/tmp/vesk-late-load-XXXXXX";
    const int fd = mkstemp(copy.data());
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ifstream in(info.dli_fname, std::ios::binary);
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    // The child gets a copy of unflushed stdio buffers, so they are emptied first to keep the same
    // text from being written twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set after the fork, so the parent's environment stays untouched and needs no restoring.
        setenv("QUENDAL_DUMP_VERSION_INFO", "1", 1);
        FailingStderr failing;
        // _exit ends the child without destructors or exit handlers, so it cannot go on with the
        // test program's own shutdown. Status 0 means the library loaded, 2 that dlopen refused
        // it.
        _exit(dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child has ended, so the file can go now, whatever the checks below find.
    std::remove(copy.c_str());
    EXPECT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    // The exit status has a meaning only for a child that exited by itself, not for one killed by
    // a signal.
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

TEST(VersionLine, UnsetEmptyOrZeroValuesPrintNothing) {
    // The odd ones all read as zero: 0x1 stops at the x after its 0, while "- 1" and "+-1" have no
    // digit directly after their first sign. The null entry runs the child with the variable
    // unset.
    const char* values[] = {nullptr, "", "0", "abc", "+0", "-0", " ", "0x1", "- 1", "+-1"};
    for (const char* value : values) {
        SCOPED_TRACE(value ? std::string("value '") + value + "'" : std::string("unset"));
        EXPECT_EQ(stderrOfChildRun(value), "");
    }
}

} // namespace

// The version line of a library loaded late, after the host installed a
// global locale that groups every digit ("10" would be written "1,0").
TEST(VersionLine, ALibraryLoadedLateWritesItsNumbersWhateverTheHostsLocale) {
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&VersionInfo::getMajorVersion), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    std::string copy = "/tmp/vesk-late-load-XXXXXX";
    const int fd = mkstemp(copy.data());
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ifstream in(info.dli_fname, std::ios::binary);
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    const char* previousValue = std::getenv("QUENDAL_DUMP_VERSION_INFO");
    const std::string kept = previousValue ? previousValue : "";
    // The variable must be in place before dlopen, since the line is written while the library
    // loads.
    setenv("QUENDAL_DUMP_VERSION_INFO", "1", 1);
    void* handle = nullptr;
    std::string written;
    {
        // The locale covers just the load, and the end of the block puts the old one back before
        // anything is compared.
        const VeskTest::GlobalLocale everyDigit(VeskTest::groupingLocale("\1"));
        written = captureStderr([&] { handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL); });
    }
    if (previousValue)
        setenv("QUENDAL_DUMP_VERSION_INFO", kept.c_str(), 1);
    else
        unsetenv("QUENDAL_DUMP_VERSION_INFO");
    // The environment and the temporary file are dealt with before the ASSERT below, which could
    // end the test early. On Linux a loaded library stays usable after its file name is removed.
    std::remove(copy.c_str());
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_EQ(written, expectedVersionLine());
}
