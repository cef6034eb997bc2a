/* A stand-in for Windows' schtasks.exe, for tools/ci/check_windows_jobs.py: it answers unattended.bat from the files the check puts beside it, and ends a task as the service does (its last result becomes 267014), so that the script's failure paths, and the order of its reads, run under Wine. */
#include <windows.h>
#include <stdio.h>
#include <string.h>

/* The folder of this program, with its trailing backslash. */
static char folder[MAX_PATH];

static void beside(char *path, const char *name)
{
    snprintf(path, MAX_PATH, "%s%s", folder, name);
}

/* The first line of a file beside this program, or "" when there is none. */
static void first_line(const char *name, char *text, size_t size)
{
    char path[MAX_PATH];
    beside(path, name);
    text[0] = '\0';
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        return;
    size_t count = fread(text, 1, size - 1, file);
    text[count] = '\0';
    text[strcspn(text, "\r\n")] = '\0';
    fclose(file);
}

/* A file beside this program made to hold one line, or removed for NULL. */
static int put_line(const char *name, const char *text)
{
    char path[MAX_PATH];
    beside(path, name);
    if (text == NULL)
        return DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : 1;
    FILE *file = fopen(path, "wb");
    if (file == NULL)
        return 1;
    fputs(text, file);
    fclose(file);
    return 0;
}

/* The task's last result as the service keeps it: 267011 (has not run) for
   a task just registered; once ended by /end, 267014 (terminated by the
   user), whatever it was; otherwise the one the check gave in last.txt, the
   result the task comes to after /run. Running while it is 267009. */
static void last_result(char *text, size_t size)
{
    char ended[16];
    first_line("ended.txt", ended, sizeof ended);
    if (ended[0] != '\0')
        snprintf(text, size, "267014");
    else
        first_line("last.txt", text, size);
    if (text[0] == '\0')
        snprintf(text, size, "267011");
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
        /* A task registered again starts unended. */
        if (put_line("ended.txt", NULL) != 0)
            return 1;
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
        char last[32];
        last_result(last, sizeof last);
        const char *status = strcmp(last, "267009") == 0 ? "Running" : "Ready";
        if (strstr(line, "/fo csv") != NULL)
            printf("\"HOST\",\"\\tlv_send unattended check\",\"N/A\",\"%s\",\"Interactive/Background\",\"N/A\",\"%s\","
                   "\"HOST\\admin\"\r\n",
                   status, last);
        else if (strstr(line, "/fo list") != NULL)
            printf("TaskName:      \\tlv_send unattended check\r\nStatus:        %s\r\nLast Result:   %s\r\n", status, last);
        return 0;
    }
    if (_stricmp(argv[1], "/end") == 0)
        return put_line("ended.txt", "ended");
    return 0; /* /delete */
}
