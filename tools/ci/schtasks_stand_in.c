/* A stand-in for Windows' schtasks.exe, for tools/ci/check_windows_jobs.sh: it answers unattended.bat from the files the check puts beside it, so that the script's failure paths run under Wine. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

/* The folder of this program, with its trailing backslash. */
static char folder[MAX_PATH];

static void beside(char *path, const char *name)
{
    snprintf(path, MAX_PATH, "%s%s", folder, name);
}

/* A file beside this program, copied to standard output as it is. */
static void answer(const char *name)
{
    char path[MAX_PATH];
    beside(path, name);
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        return;
    char buffer[4096];
    size_t count;
    while ((count = fread(buffer, 1, sizeof buffer, file)) > 0)
        fwrite(buffer, 1, count, stdout);
    fclose(file);
}

int main(int argc, char **argv)
{
    GetModuleFileNameA(NULL, folder, MAX_PATH);
    char *last = strrchr(folder, '\\');
    if (last == NULL || argc < 2)
        return 1;
    last[1] = '\0';
    const char *line = GetCommandLineA();
    char path[MAX_PATH];
    if (_stricmp(argv[1], "/create") == 0) {
        /* What the task was registered with, for the check to read. */
        beside(path, "created.txt");
        FILE *file = fopen(path, "ab");
        if (file == NULL)
            return 1;
        fprintf(file, "%s\r\n", line);
        fclose(file);
        /* The case its task runs, the word after --as-task, for /run. */
        const char *task = strstr(line, "--as-task ");
        beside(path, "case.txt");
        file = fopen(path, "wb");
        if (file == NULL)
            return 1;
        if (task != NULL)
            fprintf(file, "%.*s", (int)strcspn(task + 10, "\" "), task + 10);
        fclose(file);
        return 0;
    }
    if (_stricmp(argv[1], "/run") == 0) {
        /* The task started as it would be, if the check gave a run.cmd, with the case; not waited for. */
        beside(path, "run.cmd");
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
            return 0;
        char task[64] = "";
        char case_path[MAX_PATH];
        beside(case_path, "case.txt");
        FILE *file = fopen(case_path, "rb");
        if (file != NULL) {
            size_t count = fread(task, 1, sizeof task - 1, file);
            task[count] = '\0';
            fclose(file);
        }
        char command[MAX_PATH + 128];
        snprintf(command, sizeof command, "cmd /d /c \"\"%s\" %s\"", path, task);
        /* As Task Scheduler starts it: holding none of this program's
           handles, such as the file unattended.bat sent its output to. */
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
        HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, NULL);
        SetHandleInformation(GetStdHandle(STD_INPUT_HANDLE), HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(GetStdHandle(STD_OUTPUT_HANDLE), HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(GetStdHandle(STD_ERROR_HANDLE), HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup = {sizeof startup};
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul;
        startup.hStdOutput = nul;
        startup.hStdError = nul;
        PROCESS_INFORMATION process;
        if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, DETACHED_PROCESS, NULL, NULL, &startup, &process))
            return 1;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return 0;
    }
    if (_stricmp(argv[1], "/query") == 0) {
        if (strstr(line, "/fo csv") != NULL)
            answer("query.csv");
        else if (strstr(line, "/fo list") != NULL)
            answer("query.list");
        return 0;
    }
    return 0; /* /end, /delete */
}
