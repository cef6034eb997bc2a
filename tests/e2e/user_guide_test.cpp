// The user's guide's examples, run as written: its table of command lines and its batch file.
#include <windows.h>
#include <shellapi.h>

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

std::string SystemProgram(const char *name) {
    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof system);
    return std::string(system) + "\\" + name;
}

// The batch file, run by the system's command interpreter beside the sender,
// in a folder with blanks in its name.
TEST(UserGuide, BatchFileSendsWhenThePlayerRunsAndSaysSoWhenNot) {
    Scratch scratch = MakeScratch("Talvane Player batch");
    std::string batch;
    ASSERT_TRUE(ReadFileBytes(TLV_NIGHT_BAT, &batch));
    ASSERT_TRUE(WriteFileBytes(scratch.folder + "\\night.bat", batch));
    std::string cmd = SystemProgram("cmd.exe");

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

// A script for the system's script host, run to its end.
SenderRun RunScript(const Scratch &scratch, const std::string &name, const std::string &script) {
    EXPECT_TRUE(WriteFileBytes(scratch.folder + "\\" + name, script));
    return RunSender(SystemProgram("cscript.exe"), "//nologo " + QuotedArgument(name), scratch.folder, receiver);
}

std::string VbsText(const std::string &text) {
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// The guide shows the batch file that the package ships, as it is but for
// its rem lines: the copy a user types from is the file that is tested.
TEST(UserGuide, ShowsTheBatchFileAsShipped) {
    std::string guide, batch;
    ASSERT_TRUE(ReadFileBytes(TLV_USER_GUIDE, &guide));
    ASSERT_TRUE(ReadFileBytes(TLV_NIGHT_BAT, &batch));
    size_t start = guide.find("```bat\n");
    ASSERT_NE(start, std::string::npos) << "the guide shows no batch file";
    start += 7;
    size_t end = guide.find("```", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(LinesOf(guide.substr(start, end - start)), LinesOf(batch, "rem "))
        << "docs/user-guide.md shows another batch file than docs/examples/night.bat";
}

// The other ways the guide tells people to start the sender, each from a
// folder with blanks in its name, and each delivering its command exactly.
TEST(UserGuide, EveryWayOfStartingTheSenderDelivers) {
    Scratch scratch = MakeScratch("Talvane Player");
    WriteFileBytes(scratch.indexPath, HandleLine());
    std::string cmd = SystemProgram("cmd.exe");

    {
        SCOPED_TRACE("start \"\" /wait");
        SenderRun run = RunSender(cmd, "/c start \"\" /wait " + QuotedArgument(scratch.exe) + " SETVOL 55",
                                  scratch.folder, receiver);
        EXPECT_EQ(run.exitCode, 0u);
        AwaitMessages(receiver, &run.messages, 1, 5000);
        ExpectDelivered(run, 0x00370006, 0);
    }
    {
        SCOPED_TRACE("a desktop shortcut");
        std::string link = scratch.folder + "\\Talvane pause.lnk";
        DeleteFileA(link.c_str());
        SenderRun made = RunScript(scratch, "make shortcut.vbs",
            "Set shell = CreateObject(\"WScript.Shell\")\r\n"
            "Set link = shell.CreateShortcut(" + VbsText(link) + ")\r\n"
            "link.TargetPath = " + VbsText(scratch.exe) + "\r\n"
            "link.Arguments = \"PLAY 3 \"\"\"\" \"\"\"\" TRUE\"\r\n"
            "link.WorkingDirectory = " + VbsText(scratch.folder) + "\r\n"
            "link.Save\r\n");
        EXPECT_EQ(made.exitCode, 0u);
        ASSERT_NE(GetFileAttributesA(link.c_str()), INVALID_FILE_ATTRIBUTES) << "no shortcut was made";
        // Opened as a double-click opens it: by the shell, through the link.
        SHELLEXECUTEINFOA open = {};
        open.cbSize = sizeof open;
        open.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
        open.lpFile = link.c_str();
        open.nShow = SW_SHOWNORMAL;
        ASSERT_TRUE(ShellExecuteExA(&open)) << "the shell did not open the shortcut: " << GetLastError();
        SenderRun run = {};
        if (open.hProcess != NULL) {
            EXPECT_EQ(WaitForSingleObject(open.hProcess, 20000), WAIT_OBJECT_0);
            GetExitCodeProcess(open.hProcess, &run.exitCode);
            CloseHandle(open.hProcess);
            EXPECT_EQ(run.exitCode, 0u);
        }
        AwaitMessages(receiver, &run.messages, 1, 5000);
        ExpectDelivered(run, 0x00030001, 0x00016464);
    }
    {
        SCOPED_TRACE("a script host's WScript.Shell.Run");
        SenderRun run = RunScript(scratch, "fade out.vbs",
            "CreateObject(\"WScript.Shell\").Run " + VbsText(QuotedArgument(scratch.exe) + " FADEOUT 2.5 TRUE") +
            ", 0, True\r\n");
        EXPECT_EQ(run.exitCode, 0u);
        AwaitMessages(receiver, &run.messages, 1, 5000);
        ExpectDelivered(run, 0x00190005, 0x00000001);
    }
}

}  // namespace
