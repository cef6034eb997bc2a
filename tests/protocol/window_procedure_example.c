/* window_procedure_example.c: the window procedure shown in docs/message-layout.md, compiled as C89 and C99 with every warning an error so the example stays right. */
#include "windows_types.h"

#include "talvane_command.h"

/* The player's own actions; only declared here. */
void player_play(int value, int byte0, int byte1, int flag, int tenths);
void player_fade_out(int tenths, int flag);
void player_set_volume(int volume);

LRESULT CALLBACK PlayerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

LRESULT CALLBACK PlayerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TlvCommand c;
    /* Windows sends WM_NULL itself too, with code 0: tlv_decode returns 0 then. */
    if (message == WM_NULL && tlv_decode((unsigned long)wParam, (unsigned long)lParam, &c)) {
        switch (c.code) {
        case TLV_CMD_PLAY:
            player_play(c.value, c.bytes[0], c.bytes[1], c.bytes[2] != 0, c.bytes[3]);
            break;
        case TLV_CMD_FADEOUT:
            player_fade_out(c.value, c.flag != 0);
            break;
        case TLV_CMD_SETVOL:
            if (c.value != TLV_VALUE_OUT_OF_RANGE) player_set_volume(c.value);
            break;
        case TLV_CMD_SHUTDOWN:
            DestroyWindow(window);
            break;
        default:
            break;
        }
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}
