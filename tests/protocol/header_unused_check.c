/* header_unused_check.c: the player header in a C file that calls none of its functions, which must compile without a warning; also checks its constants at compile time. */
#include "talvane_command.h"

/* A negative array size stops the build when a condition fails (C89 has no static assertion). */
typedef char tlv_codes_fit_16_bits[(TLV_CMD_SHUTDOWN | TLV_CMD_PLAY | TLV_CMD_STOP | TLV_CMD_PAUSE
                                    | TLV_CMD_CONTINUE | TLV_CMD_FADEOUT | TLV_CMD_SETVOL
                                    | TLV_CMD_SETSPEED | TLV_CMD_SETREVERB) <= 0xFFFFu ? 1 : -1];
typedef char tlv_out_of_range_is_lowest_16_bit_value[TLV_VALUE_OUT_OF_RANGE == -32768L ? 1 : -1];

int tlv_unused_check_is_command(unsigned int code);

/* A switch rejects two equal case labels: the build fails if two codes collide. */
int tlv_unused_check_is_command(unsigned int code)
{
    switch (code) {
    case TLV_CMD_SHUTDOWN: case TLV_CMD_PLAY: case TLV_CMD_STOP: case TLV_CMD_PAUSE:
    case TLV_CMD_CONTINUE: case TLV_CMD_FADEOUT: case TLV_CMD_SETVOL: case TLV_CMD_SETSPEED:
    case TLV_CMD_SETREVERB:
        return 1;
    default:
        return 0;
    }
}
