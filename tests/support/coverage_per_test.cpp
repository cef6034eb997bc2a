// Files the coverage counts of a measured sender build by the test that started it, when a measuring run asks for it.
#include "coverage_per_test.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

namespace {

class PrefixPerTest : public testing::EmptyTestEventListener {
public:
    explicit PrefixPerTest(const std::string &folder) : folder_(folder) {}

private:
    // The variable is set in this program's environment, which every sender
    // it starts inherits; a test between others leaves it as it found it.
    void OnTestStart(const testing::TestInfo &test) override {
        std::string name = std::string(test.test_suite_name()) + "." + test.name();
        for (char &c : name)
            if (c == '/') c = '~';
        SetEnvironmentVariableA("GCOV_PREFIX", (folder_ + "/" + name).c_str());
    }
    void OnTestEnd(const testing::TestInfo &) override {
        SetEnvironmentVariableA("GCOV_PREFIX", (folder_ + "/outside-tests").c_str());
    }

    std::string folder_;
};

}  // namespace

void FileCoveragePerTest() {
    const char *folder = getenv("TLV_COVERAGE_PER_TEST");
    if (folder == NULL || folder[0] == 0) return;
    SetEnvironmentVariableA("GCOV_PREFIX", (std::string(folder) + "/outside-tests").c_str());
    testing::UnitTest::GetInstance()->listeners().Append(new PrefixPerTest(folder));
}
