/* header_c89_check.h: the player header's functions as a C89 compiler builds them, for the round-trip test to hold against the C++ build. */
#ifndef TLV_TESTS_HEADER_C89_CHECK_H
#define TLV_TESTS_HEADER_C89_CHECK_H

#include "talvane_command.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Each calls the header function of the same name, compiled as C89. */
int tlv_c89_decode(unsigned long wparam, unsigned long lparam, TlvCommand *command);
void tlv_c89_encode(unsigned int code, int value, const unsigned char *bytes,
                    unsigned long *wparam, unsigned long *lparam);
const char *tlv_c89_command_name(unsigned int code);

#ifdef __cplusplus
}
#endif

#endif
