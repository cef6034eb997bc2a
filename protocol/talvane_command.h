/* talvane_command.h: reading a command from the Talvane sender in the player's window procedure.
 *
 * The sender posts message 0 (WM_NULL) to the window named in tlv.ind. Only
 * the low 32 bits of each parameter count, on 32-bit and 64-bit Windows alike:
 *
 *   wParam  bits 0-15   code   (TLV_CMD_*)
 *           bits 16-31  value  (signed 16-bit, two's complement)
 *   lParam  bits 0-31   extra  (per command, see below)
 *
 * Self-contained: C89 or C++, no other header needed. Pass the parameters
 * converted to unsigned long, e.g.
 *     TlvCommand c;
 *     tlv_decode((unsigned long)wParam, (unsigned long)lParam, &c);
 */
#ifndef TALVANE_COMMAND_H
#define TALVANE_COMMAND_H

#ifdef __cplusplus
extern "C" {
#endif

/* Command codes, bits 0-15 of wParam. */
#define TLV_CMD_SHUTDOWN   0xFFFFu  /* no fields */
#define TLV_CMD_PLAY       1u       /* value, volume, speed, flag, seconds_x10 */
#define TLV_CMD_STOP       2u       /* no fields */
#define TLV_CMD_PAUSE      3u       /* no fields */
#define TLV_CMD_CONTINUE   4u       /* value: argument 2 times 10, default 0 */
#define TLV_CMD_FADEOUT    5u       /* value: argument 2 times 10, default 10 (unscaled); flag */
#define TLV_CMD_SETVOL     6u       /* value: argument 2, default 100 */
#define TLV_CMD_SETSPEED   7u       /* value: argument 2, default 100 */
#define TLV_CMD_SETREVERB  8u       /* value: 1 when argument 2 is TRUE in any case, else 0 */

/* One command, decoded. Fields a command does not set are 0.
 *
 *   code    the command code
 *   value   PLAY: argument 2, no default (0 when absent), unscaled
 *           CONTINUE: argument 2 times 10, default 0
 *           FADEOUT: argument 2 times 10, default 10
 *           SETVOL, SETSPEED: argument 2, default 100
 *           SETREVERB: 1 or 0
 *           Out of range: -32768. Rounding is half to even, after scaling.
 *   bytes   PLAY only, the four bytes of extra (lParam), low byte first:
 *           bytes[0] argument 3, default 100
 *           bytes[1] argument 4, default 100
 *           bytes[2] argument 5: 1 when TRUE in any case, else 0
 *           bytes[3] argument 6 times 10, default 0
 *           Each is the low 8 bits of the rounded number (300 arrives as 44).
 *   flag    FADEOUT only: argument 3, 1 when TRUE in any case, else 0
 *           (bits 0-15 of extra; bits 16-31 are 0)
 *   extra   all 32 bits of lParam, as sent
 */
typedef struct TlvCommand {
    unsigned int code;
    int value;
    unsigned char bytes[4];
    unsigned int flag;
    unsigned long extra;
} TlvCommand;

/* Fills *command from the two message parameters; returns 1 for a known code, else 0. */
static int tlv_decode(unsigned long wparam, unsigned long lparam, TlvCommand *command)
{
    unsigned int high = (unsigned int)((wparam >> 16) & 0xFFFFu);
    unsigned long extra = lparam & 0xFFFFFFFFul;
    command->code = (unsigned int)(wparam & 0xFFFFu);
    command->value = high >= 0x8000u ? (int)high - 0x10000 : (int)high;
    command->extra = extra;
    command->bytes[0] = command->bytes[1] = command->bytes[2] = command->bytes[3] = 0;
    command->flag = 0;
    if (command->code == TLV_CMD_PLAY) {
        command->bytes[0] = (unsigned char)(extra & 0xFFu);
        command->bytes[1] = (unsigned char)((extra >> 8) & 0xFFu);
        command->bytes[2] = (unsigned char)((extra >> 16) & 0xFFu);
        command->bytes[3] = (unsigned char)((extra >> 24) & 0xFFu);
    } else if (command->code == TLV_CMD_FADEOUT) {
        command->flag = (unsigned int)(extra & 0xFFFFu);
    }
    return (command->code >= TLV_CMD_PLAY && command->code <= TLV_CMD_SETREVERB)
        || command->code == TLV_CMD_SHUTDOWN;
}

/* The command word for a code, or "?" for an unknown one. */
static const char *tlv_command_name(unsigned int code)
{
    static const char *const names[] = {
        "?", "PLAY", "STOP", "PAUSE", "CONTINUE", "FADEOUT", "SETVOL", "SETSPEED", "SETREVERB"
    };
    if (code == TLV_CMD_SHUTDOWN) return "SHUTDOWN";
    return code <= TLV_CMD_SETREVERB ? names[code] : "?";
}

#ifdef __cplusplus
}
#endif

#endif
