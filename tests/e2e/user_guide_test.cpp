// The user's guide's examples, run as written: its table of command lines and its batch file.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "e2e_checks.h"

namespace {

struct Example {
    std::string arguments;
    uint32_t wParam, lParam;
};

// Rows of the form | `tlv_send ARGUMENTS` | meaning | 0xWPARAM | 0xLPARAM |
std::vector<Example> GuideExamples() {
    std::vector<Example> examples;
    std::ifstream guide(TLV_USER_GUIDE);
    std::regex row("^\\| `tlv_send ?([^`]*)` \\|[^|]*\\| (0x[0-9A-F]{8}) \\| (0x[0-9A-F]{8}) \\|");
    std::string line;
    std::smatch match;
    while (std::getline(guide, line)) {
        if (!std::regex_search(line, match, row)) continue;
        examples.push_back({match[1], (uint32_t)std::stoul(match[2], nullptr, 16),
                            (uint32_t)std::stoul(match[3], nullptr, 16)});
    }
    return examples;
}

TEST(UserGuide, CommandLinesSendWhatTheTableSays) {
    std::vector<Example> examples = GuideExamples();
    ASSERT_GE(examples.size(), 10u) << "the guide's table was not found";
    Scratch scratch = MakeScratch("guide");
    WriteFileBytes(scratch.indexPath, HandleLine());
    for (const Example &example : examples) {
        SCOPED_TRACE("tlv_send " + example.arguments);
        ExpectDelivered(Send(scratch, example.arguments), example.wParam, example.lParam);
    }
}

// The batch file, run by the system's command interpreter beside the sender.
TEST(UserGuide, BatchFileSendsWhenThePlayerRunsAndSaysSoWhenNot) {
    Scratch scratch = MakeScratch("guide-batch");
    std::string batch;
    ASSERT_TRUE(ReadFileBytes(TLV_NIGHT_BAT, &batch));
    ASSERT_TRUE(WriteFileBytes(scratch.folder + "\\night.bat", batch));
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    std::string cmd = std::string(system) + "\\cmd.exe";

    WriteFileBytes(scratch.indexPath, HandleLine());
    SenderRun run = RunSender(cmd, "/c night.bat", scratch.folder, receiver);
    EXPECT_EQ(run.exitCode, 0u);
    ASSERT_EQ(run.messages.size(), 2u);
    EXPECT_EQ((uint32_t)run.messages[0].wParam, 0x001E0006u);
    EXPECT_EQ((uint32_t)run.messages[1].wParam, 0x005A0007u);

    DeleteFileA(scratch.indexPath.c_str());
    run = RunSender(cmd, "/c night.bat", scratch.folder, receiver);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_TRUE(run.messages.empty());
}

}  // namespace
