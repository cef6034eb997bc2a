// The sender's single pass, from the translated command line to the end of the process.
#ifndef TLV_SENDER_SENDER_FLOW_H
#define TLV_SENDER_SENDER_FLOW_H

#include "text_values.h"

// Never returns: every path ends the process with exit status 0.
[[noreturn]] void SenderFlow(ArgumentList arguments);

#endif
