// The byte stores: all of colpick's memory that changes, but for the
// objects the engines are handed. Each has the slack after its end that the
// kernels and engines may reach into (kernels.h).
#ifndef COLPICK_BUFFERS_H
#define COLPICK_BUFFERS_H

#include "kernels.h"

#include <cstddef>
#include <cstdint>

constexpr std::size_t insize = std::size_t{256} << 10;  // input read at once
constexpr std::size_t outsize = std::size_t{256} << 10; // output gathered before a write
constexpr std::size_t maxheld = std::size_t{1} << 20;   // fields of a long line held at first
constexpr std::size_t stretch = std::size_t{16} << 10;  // input whose newlines are indexed at once

extern char inbuf[insize + slack];    // the input block
extern char outbuf[outsize + slack];  // the output buffer
extern char heldbuf[maxheld + slack]; // the stream engine's fields held for later output, at first
// where each newline of a stretch is, from its start; one entry more than a
// stretch can hold, which the index may store whatever a window holds
extern std::uint32_t newlines[stretch + 1];

#endif
