// The sender started at a lower integrity level than its receiver: whether Windows lets its message through is reported as a fact of this Windows, for the user's guide to follow, not judged as a pass or a failure.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "e2e_checks.h"
#include "run_report.h"
#include "sender_run.h"

namespace {

// A token's integrity level, from the last part of its label's SID (Low
// 0x1000, Medium 0x2000, High 0x3000, System 0x4000); 0 where it cannot be read.
DWORD IntegrityLevel(HANDLE token) {
    DWORD needed = 0;
    GetTokenInformation(token, TokenIntegrityLevel, NULL, 0, &needed);
    if (needed == 0) return 0;
    std::vector<BYTE> buffer(needed);
    if (!GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), needed, &needed)) return 0;
    PSID sid = ((TOKEN_MANDATORY_LABEL *)buffer.data())->Label.Sid;
    return *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1);
}

std::string LevelName(DWORD level) {
    const char *name = level >= SECURITY_MANDATORY_SYSTEM_RID   ? "System"
                       : level >= SECURITY_MANDATORY_HIGH_RID   ? "High"
                       : level >= SECURITY_MANDATORY_MEDIUM_RID ? "Medium"
                       : level >= SECURITY_MANDATORY_LOW_RID    ? "Low"
                       : level > 0                              ? "Untrusted"
                                                                : "unknown";
    char text[48];
    snprintf(text, sizeof text, "%s (0x%04lX)", name, (unsigned long)level);
    return text;
}

// The policy that turns UAC on: a machine with EnableLUA 0 may not keep the
// boundary a user's machine keeps, so the fact names it.
std::string EnableLua() {
    HKEY key;
    LONG error = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System", 0,
                               KEY_READ, &key);
    if (error != ERROR_SUCCESS) return "not read (error " + std::to_string(error) + ")";
    DWORD value = 0, size = sizeof value, type = 0;
    error = RegQueryValueExA(key, "EnableLUA", NULL, &type, (BYTE *)&value, &size);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS || type != REG_DWORD) return "not set";
    return std::to_string(value);
}

const char kFact[] = "a sender at lower integrity: ";

}  // namespace

// Windows documents that messages above WM_USER from a lower integrity level
// are blocked by default and that some below it pass, unlisted; the sender
// posts WM_NULL. Run elevated (the hosted machines run their jobs so), the
// receiver is at High: the sender, started with this program's own token
// lowered to Medium, is the user's tlv_send beside an elevated player.
TEST(Integrity, ASenderAtLowerIntegrityIsReported) {
    HANDLE own = NULL;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(),
                                 TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ADJUST_DEFAULT | TOKEN_ASSIGN_PRIMARY, &own))
        << "error " << GetLastError();
    const DWORD receiverLevel = IntegrityLevel(own);
    const std::string levels = "receiver " + LevelName(receiverLevel) + ", EnableLUA " + EnableLua();
    if (!WineVersion().empty()) {
        CloseHandle(own);
        ReportNote(std::string(kFact) + "cannot be arranged here -- Wine does not separate integrity levels; " + levels);
        return;
    }
    if (receiverLevel < SECURITY_MANDATORY_HIGH_RID) {
        CloseHandle(own);
        ReportNote(std::string(kFact) + "cannot be arranged here -- this run is not elevated, so its receiver is at no "
                   "level above a user's sender; " + levels);
        return;
    }
    HANDLE lowered = NULL;
    PSID medium = NULL;
    ASSERT_TRUE(DuplicateTokenEx(own, 0, NULL, SecurityImpersonation, TokenPrimary, &lowered)) << GetLastError();
    CloseHandle(own);
    ASSERT_TRUE(ConvertStringSidToSidA("S-1-16-8192", &medium)) << GetLastError();
    TOKEN_MANDATORY_LABEL label = {};
    label.Label.Attributes = SE_GROUP_INTEGRITY;
    label.Label.Sid = medium;
    BOOL set = SetTokenInformation(lowered, TokenIntegrityLevel, &label, sizeof label + GetLengthSid(medium));
    DWORD setError = GetLastError();
    LocalFree(medium);
    if (!set) {
        CloseHandle(lowered);
        ReportNote(std::string(kFact) + "cannot be arranged here -- the token could not be lowered to Medium (error " +
                   std::to_string(setError) + "); " + levels);
        return;
    }
    const DWORD senderLevel = IntegrityLevel(lowered);
    const std::string sender = "sender " + LevelName(senderLevel) + ", ";
    if (senderLevel == 0 || senderLevel >= receiverLevel) {
        CloseHandle(lowered);
        ReportNote(std::string(kFact) + "cannot be arranged here -- the lowered token still reads " +
                   LevelName(senderLevel) + "; " + levels);
        return;
    }

    Scratch scratch = MakeScratch("integrity");
    ASSERT_TRUE(WriteFileBytes(scratch.indexPath, HandleLine()));
    std::string command = QuotedArgument(scratch.exe) + " SETVOL 55";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessAsUserA(lowered, scratch.exe.c_str(), &command[0], NULL, NULL, FALSE, 0, NULL,
                              scratch.folder.c_str(), &startup, &process)) {
        DWORD error = GetLastError();
        CloseHandle(lowered);
        ReportNote(std::string(kFact) + "cannot be arranged here -- CreateProcessAsUser failed with error " +
                   std::to_string(error) + "; " + sender + levels);
        return;
    }
    CloseHandle(lowered);
    CloseHandle(process.hThread);
    DWORD waited = WaitForSingleObject(process.hProcess, 10000);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    std::vector<ReceivedMessage> messages;
    AwaitMessages(receiver, &messages, 1, 2000);
    ReportNote(std::string(kFact) + (messages.empty() ? "not delivered" : "delivered") + " -- " + sender + levels);
    // Delivered or not, the sender ends at once with status 0 and shows no box.
    EXPECT_EQ(waited, (DWORD)WAIT_OBJECT_0) << "the sender at Medium did not end within 10 s";
    EXPECT_EQ(status, 0u);
}
