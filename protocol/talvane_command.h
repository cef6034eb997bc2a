/* talvane_command.h: the player's side of the Talvane command message: reading what the sender posts, and building the same message for the player's own tests.
 *
 * The sender posts message 0 (WM_NULL) to the window whose handle it read from
 * tlv.ind. Only the low 32 bits of each parameter carry anything; on 64-bit
 * Windows the upper 32 bits are to be ignored, whatever they hold.
 *
 *   wParam  bits 0-15   code   (TLV_CMD_*)
 *           bits 16-31  value  (signed 16-bit, two's complement)
 *   lParam  bits 0-31   extra  (four bytes, low byte first; per command, below)
 *
 * Self-contained: C89, C99 or C++, 32-bit or 64-bit, no other header needed,
 * windows.h included or not. The parameters are taken as unsigned long: the
 * one standard C89 type that holds at least 32 bits everywhere. WPARAM and
 * LPARAM convert to it on every Windows ABI with their low 32 bits intact
 * (the conversion is modulo 2 to the power of its width, signed LPARAM
 * included); the explicit cast keeps strict compilers quiet on 64-bit Windows:
 *
 *     TlvCommand c;
 *     if (message == WM_NULL && tlv_decode((unsigned long)wParam, (unsigned long)lParam, &c)) ...
 *
 * What each command carries. An argument is "absent" when it was not typed or
 * was the empty text; then its default applies. A blank or non-numeric
 * argument is given, and reads as 0. "x10" fields hold the typed number times
 * ten (tenths); a default is never scaled.
 *
 * BEGIN COMMAND SET: comment table (written from the sender's command table)
 *   code            value (bits 16-31 of wParam)      extra (lParam)
 *   0xFFFF SHUTDOWN  0                                 0
 *   1 PLAY           argument 2, no default (absent:0) byte 0: argument 3, default 100
 *                                                      byte 1: argument 4, default 100
 *                                                      byte 2: argument 5, flag
 *                                                      byte 3: argument 6 x10, default 0
 *   2 STOP           0                                 0
 *   3 PAUSE          0                                 0
 *   4 CONTINUE       argument 2 x10, default 0         0
 *   5 FADEOUT        argument 2 x10, default 10        bits 0-15: argument 3, flag
 *                                                      bits 16-31: 0
 *   6 SETVOL         argument 2, default 100           0
 *   7 SETSPEED       argument 2, default 100           0
 *   8 SETREVERB      argument 2, flag                  0
 * END COMMAND SET
 *
 * A flag is 1 when its argument is TRUE in any letter case ("true", "tRuE"),
 * else 0 ("1", "yes" and " true" give 0). Numbers are rounded half to even after
 * scaling: 50.5 gives 50, 51.5 gives 52, 0.25 x10 gives 2, 0.35 x10 gives 4.
 * Narrowing: a rounded value outside -32768..32767 (or no number at all, such
 * as an overflow) arrives as -32768, TLV_VALUE_OUT_OF_RANGE; a byte is the
 * low 8 bits of the rounded number taken as a signed 32-bit integer (300 gives
 * 44, -1 gives 255), or 0 when the number does not fit 32 bits. Arguments a
 * command does not read, and all past the sixth, change nothing.
 */
#ifndef TALVANE_COMMAND_H
#define TALVANE_COMMAND_H

/* The functions are defined here, so any one of them may go unused in a file
 * that includes this header. Inline functions draw no unused-function warning:
 * C99 and C++ say so with "inline", C89 compilers through their own keyword. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define TLV_COMMAND_FUNCTION static inline
#elif defined(__GNUC__)
#define TLV_COMMAND_FUNCTION static __inline__  /* accepted by gcc and clang even under -std=c89 -pedantic */
#elif defined(_MSC_VER)
#define TLV_COMMAND_FUNCTION static __inline
#else
#define TLV_COMMAND_FUNCTION static
#endif

/* C++ code built with warnings against C-style casts may include this header. */
#ifdef __cplusplus
#define TLV_COMMAND_CAST(type, value) static_cast<type>(value)
#else
#define TLV_COMMAND_CAST(type, value) ((type)(value))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Command codes, bits 0-15 of wParam. */
/* BEGIN COMMAND SET: codes */
#define TLV_CMD_SHUTDOWN   0xFFFFu
#define TLV_CMD_PLAY       1u
#define TLV_CMD_STOP       2u
#define TLV_CMD_PAUSE      3u
#define TLV_CMD_CONTINUE   4u
#define TLV_CMD_FADEOUT    5u
#define TLV_CMD_SETVOL     6u
#define TLV_CMD_SETSPEED   7u
#define TLV_CMD_SETREVERB  8u
/* END COMMAND SET */

/* What a field holds when its argument is absent, as it arrives. Named so a
 * player can write "the user gave no volume" without repeating a number. */
/* BEGIN COMMAND SET: defaults */
#define TLV_PLAY_DEFAULT_VALUE           0       /* argument 2 has no default: absent reads as 0 */
#define TLV_PLAY_DEFAULT_BYTE0           100
#define TLV_PLAY_DEFAULT_BYTE1           100
#define TLV_PLAY_DEFAULT_BYTE2           0       /* a flag that was not TRUE */
#define TLV_PLAY_DEFAULT_BYTE3           0
#define TLV_CONTINUE_DEFAULT_VALUE       0
#define TLV_FADEOUT_DEFAULT_VALUE        10      /* as sent: a default is never scaled */
#define TLV_FADEOUT_DEFAULT_FLAG         0       /* a flag that was not TRUE */
#define TLV_SETVOL_DEFAULT_VALUE         100
#define TLV_SETSPEED_DEFAULT_VALUE       100
#define TLV_SETREVERB_DEFAULT_VALUE      0       /* a flag that was not TRUE */
/* END COMMAND SET */

/* The value of a number that did not fit 16 bits, or was no number. Written
 * so that no constant exceeds the range of a 16-bit int. */
#define TLV_VALUE_OUT_OF_RANGE       (-32767 - 1)

/* One command, decoded.
 *
 *   code    bits 0-15 of wParam
 *   value   bits 16-31 of wParam, signed: -32768..32767
 *   bytes   the four bytes of extra, low byte first, for every code; the
 *           sender leaves 0 in every byte a command does not use
 *   flag    FADEOUT: bits 0-15 of extra (0 or 1); any other code: 0
 *   extra   all 32 bits of lParam
 */
typedef struct TlvCommand {
    unsigned int code;
    int value;
    unsigned char bytes[4];
    unsigned int flag;
    unsigned long extra;
} TlvCommand;

/* 1 for a code the sender can send, else 0. */
TLV_COMMAND_FUNCTION int tlv_known_code(unsigned int code)
{
    /* BEGIN COMMAND SET: tlv_known_code */
    switch (code) {
    case TLV_CMD_SHUTDOWN:
    case TLV_CMD_PLAY:
    case TLV_CMD_STOP:
    case TLV_CMD_PAUSE:
    case TLV_CMD_CONTINUE:
    case TLV_CMD_FADEOUT:
    case TLV_CMD_SETVOL:
    case TLV_CMD_SETSPEED:
    case TLV_CMD_SETREVERB:
        return 1;
    default:
        return 0;
    }
    /* END COMMAND SET */
}

/* Fills *command from the two message parameters, reading only their low 32
 * bits; returns tlv_known_code of the code. An unknown code is still decoded,
 * so a player can log what arrived. */
TLV_COMMAND_FUNCTION int tlv_decode(unsigned long wparam, unsigned long lparam, TlvCommand *command)
{
    unsigned int high = TLV_COMMAND_CAST(unsigned int, (wparam >> 16) & 0xFFFFu);
    unsigned long extra = lparam & 0xFFFFFFFFul;
    command->code = TLV_COMMAND_CAST(unsigned int, wparam & 0xFFFFu);
    /* Two's complement by arithmetic, in long: int may be only 16 bits wide. */
    command->value = high >= 0x8000u ? TLV_COMMAND_CAST(int, TLV_COMMAND_CAST(long, high) - 65536L)
                                     : TLV_COMMAND_CAST(int, high);
    command->bytes[0] = TLV_COMMAND_CAST(unsigned char, extra & 0xFFu);
    command->bytes[1] = TLV_COMMAND_CAST(unsigned char, (extra >> 8) & 0xFFu);
    command->bytes[2] = TLV_COMMAND_CAST(unsigned char, (extra >> 16) & 0xFFu);
    command->bytes[3] = TLV_COMMAND_CAST(unsigned char, (extra >> 24) & 0xFFu);
    /* BEGIN COMMAND SET: flag */
    command->flag = (command->code == TLV_CMD_FADEOUT)
        ? TLV_COMMAND_CAST(unsigned int, extra & 0xFFFFu) : 0u;
    /* END COMMAND SET */
    command->extra = extra;
    return tlv_known_code(command->code);
}

/* The inverse of tlv_decode, for a player's tests: the two parameters the
 * sender posts for this code, value and the four bytes of extra (low byte
 * first; NULL for an extra of 0). FADEOUT's flag is bytes[0]. Only the low
 * 16 bits of code and value go in, so any value -32768..32767 round-trips.
 * Both results fit 32 bits. */
TLV_COMMAND_FUNCTION void tlv_encode(unsigned int code, int value, const unsigned char *bytes,
                                     unsigned long *wparam, unsigned long *lparam)
{
    /* Converting a negative int to unsigned long is defined modulo 2^N:
     * the low 16 bits are its two's complement form on every machine. */
    *wparam = (TLV_COMMAND_CAST(unsigned long, code) & 0xFFFFul)
        | ((TLV_COMMAND_CAST(unsigned long, value) & 0xFFFFul) << 16);
    *lparam = 0;
    if (bytes) {
        *lparam = TLV_COMMAND_CAST(unsigned long, bytes[0])
            | (TLV_COMMAND_CAST(unsigned long, bytes[1]) << 8)
            | (TLV_COMMAND_CAST(unsigned long, bytes[2]) << 16)
            | (TLV_COMMAND_CAST(unsigned long, bytes[3]) << 24);
    }
}

/* The command word for a code, in capitals, or "?" for an unknown code. */
TLV_COMMAND_FUNCTION const char *tlv_command_name(unsigned int code)
{
    /* BEGIN COMMAND SET: tlv_command_name */
    switch (code) {
    case TLV_CMD_SHUTDOWN: return "SHUTDOWN";
    case TLV_CMD_PLAY: return "PLAY";
    case TLV_CMD_STOP: return "STOP";
    case TLV_CMD_PAUSE: return "PAUSE";
    case TLV_CMD_CONTINUE: return "CONTINUE";
    case TLV_CMD_FADEOUT: return "FADEOUT";
    case TLV_CMD_SETVOL: return "SETVOL";
    case TLV_CMD_SETSPEED: return "SETSPEED";
    case TLV_CMD_SETREVERB: return "SETREVERB";
    default: return "?";
    }
    /* END COMMAND SET */
}

#ifdef __cplusplus
}
#endif

#undef TLV_COMMAND_FUNCTION
#undef TLV_COMMAND_CAST

#endif
