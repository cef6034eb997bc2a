// The player's publisher compiled as C++, as a player written in C++ may compile it.
#include "tlv_publish.c"
