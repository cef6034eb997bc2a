/* header_unused_check.c: the player header in a C file that calls none of its functions, which must compile without a warning; also checks a constant at compile time. */
#include "talvane_command.h"

/* A negative array size stops the build when a condition fails (C89 has no
 * static assertion). Two equal codes stop it too: they are two equal case
 * labels in the header's own tlv_known_code. */
typedef char tlv_out_of_range_is_lowest_16_bit_value[TLV_VALUE_OUT_OF_RANGE == -32768L ? 1 : -1];
