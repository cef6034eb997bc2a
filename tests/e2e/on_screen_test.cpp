// Under a real display: the icons the sender's boxes show, read back from the screen and compared with the expected pictures.
#include <windows.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "sender_run.h"

namespace {

typedef std::vector<COLORREF> Pixels;

// A 32-bit top-down DIB section of the given size, selected into a memory DC.
struct Canvas {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ previous;
    uint32_t *bits;
    int width, height;
};

Canvas MakeCanvas(int width, int height) {
    Canvas canvas = {};
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(NULL);
    canvas.dc = CreateCompatibleDC(screen);
    ReleaseDC(NULL, screen);
    canvas.bitmap = CreateDIBSection(canvas.dc, &info, DIB_RGB_COLORS, (void **)&canvas.bits, NULL, 0);
    canvas.previous = SelectObject(canvas.dc, canvas.bitmap);
    canvas.width = width;
    canvas.height = height;
    return canvas;
}

Pixels Finish(Canvas *canvas) {
    GdiFlush();
    Pixels pixels(canvas->bits, canvas->bits + canvas->width * canvas->height);
    for (COLORREF &pixel : pixels) pixel &= 0xFFFFFF;
    SelectObject(canvas->dc, canvas->previous);
    DeleteObject(canvas->bitmap);
    DeleteDC(canvas->dc);
    return pixels;
}

// What the screen shows inside the rectangle.
Pixels Capture(const RECT &rect) {
    Canvas canvas = MakeCanvas(rect.right - rect.left, rect.bottom - rect.top);
    HDC screen = GetDC(NULL);
    BitBlt(canvas.dc, 0, 0, canvas.width, canvas.height, screen, rect.left, rect.top, SRCCOPY);
    ReleaseDC(NULL, screen);
    return Finish(&canvas);
}

// The icon drawn at the given size over the dialog's background colour.
Pixels Render(HICON icon, int width, int height) {
    Canvas canvas = MakeCanvas(width, height);
    HBRUSH face = GetSysColorBrush(COLOR_3DFACE);
    RECT all = {0, 0, width, height};
    FillRect(canvas.dc, &all, face);
    DrawIconEx(canvas.dc, 0, 0, icon, width, height, 0, NULL, DI_NORMAL);
    return Finish(&canvas);
}

// The share of pixels that agree within a small tolerance per channel.
double Agreement(const Pixels &a, const Pixels &b) {
    if (a.size() != b.size() || a.empty()) return 0;
    size_t same = 0;
    for (size_t i = 0; i < a.size(); i++) {
        int dr = abs((int)GetRValue(a[i]) - (int)GetRValue(b[i]));
        int dg = abs((int)GetGValue(a[i]) - (int)GetGValue(b[i]));
        int db = abs((int)GetBValue(a[i]) - (int)GetBValue(b[i]));
        if (dr <= 24 && dg <= 24 && db <= 24) same++;
    }
    return (double)same / a.size();
}

struct Expectation {
    const char *name;
    HICON expected;
    std::vector<HICON> others;    // pictures the box must not show instead
    double agreement;             // with the expected picture, once painted
    std::vector<double> others_agreement;
    bool seen;
    bool shellLayout;             // the box was the shell's about box
};

// Waits for the box to paint its icon, then reads it from the screen.
void InspectIcon(HWND box, void *context) {
    Expectation *expectation = (Expectation *)context;
    HWND control = GetDlgItem(box, 1088);
    RECT rect;
    if (control == NULL || !GetWindowRect(control, &rect)) return;
    expectation->seen = true;
    expectation->shellLayout = GetDlgItem(box, 100) != NULL && GetDlgItem(box, 101) != NULL;
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    Pixels expected = Render(expectation->expected, width, height);
    Pixels shown;
    for (int tries = 0; tries < 50; tries++) {
        Sleep(100);
        shown = Capture(rect);
        expectation->agreement = Agreement(shown, expected);
        if (expectation->agreement > 0.97) break;
    }
    for (HICON other : expectation->others)
        expectation->others_agreement.push_back(Agreement(shown, Render(other, width, height)));
}

int failures;

void Check(bool holds, const std::string &what) {
    printf("%s: %s\n", holds ? "ok" : "FAIL", what.c_str());
    if (!holds) failures++;
}

void Run(const std::string &exe, const std::string &folder, const std::string &arguments, Expectation *expectation) {
    SenderRun run = RunSender(exe, arguments, folder, NULL, 20000, InspectIcon, expectation);
    Check(run.started && !run.timedOut && run.exitCode == 0, std::string(expectation->name) + ": the sender ended with status 0");
    Check(expectation->seen, std::string(expectation->name) + ": a box with an icon control appeared");
    char figure[64];
    snprintf(figure, sizeof figure, " (%.1f%% of pixels agree)", expectation->agreement * 100);
    Check(expectation->agreement > 0.97, std::string(expectation->name) + ": the expected icon is on the screen" + figure);
    for (size_t i = 0; i < expectation->others_agreement.size(); i++) {
        snprintf(figure, sizeof figure, " %zu (%.1f%%)", i + 1, expectation->others_agreement[i] * 100);
        Check(expectation->others_agreement[i] < 0.9, std::string(expectation->name) + ": not another icon" + figure);
    }
}

}  // namespace

// Usage: on_screen_test <tlv_send.exe> <scratch folder>
int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: on_screen_test <tlv_send.exe> <scratch folder>\n");
        return 2;
    }
    std::string folder = argv[2];
    CreateDirectoryA(folder.c_str(), NULL);
    std::string exe = folder + "\\tlv_send.exe";
    if (!CopyFileA(argv[1], exe.c_str(), FALSE)) {
        fprintf(stderr, "cannot copy %s\n", argv[1]);
        return 2;
    }

    // The program's own icon, loaded from its file as its LoadIconA loads it.
    HMODULE file = LoadLibraryExA(exe.c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
    HICON own = (HICON)LoadImageA(file, MAKEINTRESOURCEA(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                  GetSystemMetrics(SM_CYICON), 0);
    Check(own != NULL, "the program's icon loads from its file");
    HICON application = LoadIconA(NULL, (LPCSTR)IDI_APPLICATION);
    HICON logo = LoadIconA(NULL, (LPCSTR)IDI_WINLOGO);
    HICON error = LoadIconA(NULL, (LPCSTR)IDI_HAND);
    HICON warning = LoadIconA(NULL, (LPCSTR)IDI_EXCLAMATION);
    HICON information = LoadIconA(NULL, (LPCSTR)IDI_ASTERISK);
    HICON question = LoadIconA(NULL, (LPCSTR)IDI_QUESTION);

    Expectation about = {"about box", own, {application, logo, error}, 0, {}, false};
    Run(exe, folder, "", &about);
    Expectation notice = {"invalid-command notice", error, {warning, information, question, own}, 0, {}, false};
    Run(exe, folder, "Plays", &notice);

    // Without the shell the about box is a plain box, and it must still show
    // the program's own icon, not a stock one: Wine's loader is told to refuse
    // SHELL32 to programs named tlv_send.exe while it runs.
    const char *overrides = "Software\\Wine\\AppDefaults\\tlv_send.exe\\DllOverrides";
    HKEY key;
    bool refused = RegCreateKeyExA(HKEY_CURRENT_USER, overrides, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL) == 0 &&
                   RegSetValueExA(key, "shell32", 0, REG_SZ, (const BYTE *)"", 1) == 0;
    Check(refused, "SHELL32 is refused to tlv_send.exe");
    if (refused) {
        RegCloseKey(key);
        Expectation plain = {"plain box without the shell", own, {application, logo, error}, 0, {}, false};
        Run(exe, folder, "", &plain);
        Check(plain.seen && !plain.shellLayout, "plain box without the shell: it is the plain box, not the shell's");
    }
    RegDeleteKeyA(HKEY_CURRENT_USER, overrides);
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\tlv_send.exe");

    printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
