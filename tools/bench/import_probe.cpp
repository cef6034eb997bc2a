// Start-up probe for the benchmark: does nothing, but imports what the compile-time switches name, so the cost of loading each DLL under Wine can be told apart.
#include <windows.h>
#include <shellapi.h>

// The call sits behind a condition the program never meets (no program is
// started with 1000 arguments here), so the import is made but never used.
int main(int argc, char **) {
    if (argc < 1000) return 0;
#if defined(PROBE_USER32)
    IsWindow(NULL);
#endif
#if defined(PROBE_SHELL32)
    ShellAboutA(NULL, "", "", NULL);
#endif
    return 0;
}
