/* The control for the planted DLLs: a program that loads the DLL named by its argument by name, as Windows searches for it, so the case shows it can see a load. */
#include <windows.h>

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    return LoadLibraryA(argv[1]) != NULL ? 0 : 1;
}
