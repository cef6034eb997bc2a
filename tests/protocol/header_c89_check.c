/* header_c89_check.c: the player header compiled as C89 with every warning an error; the functions built here also run in the round-trip test. */
#include "header_c89_check.h"

/* The wrappers give the C++ test a way into the C build of the header, whose
 * functions are local to each file that includes it. */
int tlv_c89_decode(unsigned long wparam, unsigned long lparam, TlvCommand *command)
{
    return tlv_decode(wparam, lparam, command);
}

void tlv_c89_encode(unsigned int code, int value, const unsigned char *bytes,
                    unsigned long *wparam, unsigned long *lparam)
{
    tlv_encode(code, value, bytes, wparam, lparam);
}

const char *tlv_c89_command_name(unsigned int code)
{
    return tlv_command_name(code);
}
