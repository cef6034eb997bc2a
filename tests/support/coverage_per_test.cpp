// Files the coverage counts of a measured sender build, and of the publisher the test program runs itself, by the test that ran them, when a measuring run asks for it.
#include "coverage_per_test.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#ifdef TLV_COUNTED_PUBLISHER
// gcov's run-time, linked with the counted publisher (the coverage build only).
extern "C" void __gcov_dump(void);
extern "C" void __gcov_reset(void);
#endif

namespace {

// Where the counts go from now on: the senders this program starts inherit
// the variable from the process's environment; the counted publisher of this
// program itself is written by gcov's run-time, which reads the C runtime's
// copy of the environment, which _putenv sets as well.
void SetPrefix(const std::string &folder) {
#ifdef TLV_COUNTED_PUBLISHER
    _putenv(("GCOV_PREFIX=" + folder).c_str());
#endif
    SetEnvironmentVariableA("GCOV_PREFIX", folder.c_str());
}

// The counts of this program's own counted code so far are written under the
// prefix set, then cleared, so that each test's own count stands apart.
void FileOwnCounts() {
#ifdef TLV_COUNTED_PUBLISHER
    __gcov_dump();
    __gcov_reset();
#endif
}

class PrefixPerTest : public testing::EmptyTestEventListener {
public:
    explicit PrefixPerTest(const std::string &folder) : folder_(folder) {}

private:
    // A test between others leaves the prefix as it found it.
    void OnTestStart(const testing::TestInfo &test) override {
        FileOwnCounts();
        std::string name = std::string(test.test_suite_name()) + "." + test.name();
        for (char &c : name)
            if (c == '/') c = '~';
        SetPrefix(folder_ + "/" + name);
    }
    void OnTestEnd(const testing::TestInfo &) override {
        FileOwnCounts();
        SetPrefix(folder_ + "/outside-tests");
    }

    std::string folder_;
};

}  // namespace

void FileCoveragePerTest() {
    const char *folder = getenv("TLV_COVERAGE_PER_TEST");
    if (folder == NULL || folder[0] == 0) return;
    std::string place = folder;
    SetPrefix(place + "/outside-tests");
    testing::UnitTest::GetInstance()->listeners().Append(new PrefixPerTest(place));
}
