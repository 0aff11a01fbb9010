/*
 * Gives the shared byte buffers and newline index static storage, zeroed at start-up.
 */
#include "buffers.h"

char inbuf[insize + slack];
char outbuf[outsize + slack];
char heldbuf[maxheld + slack];
std::uint32_t newlines[stretch + 1];
