// The byte stores: all of colpick's memory that changes, but for the
// objects the engines are handed, asked for when it starts and handed to
// the engines; the stream engine asks for its store of held fields when a
// line first needs one (stream.h). Each has the slack after its end that
// the kernels and engines may reach into (kernels.h). Nothing of them is
// static storage, so that a small data limit (ulimit -d) leaves the
// program room to start and to say what it lacks.
#ifndef COLPICK_BUFFERS_H
#define COLPICK_BUFFERS_H

#include <cstddef>
#include <cstdint>

constexpr std::size_t insize = std::size_t{256} << 10;   // input read at once, at most
constexpr std::size_t outsize = std::size_t{256} << 10;  // output gathered before a write
constexpr std::size_t firstheld = std::size_t{64} << 10; // fields of a long line held at first
constexpr std::size_t maxheld = std::size_t{1} << 20;    // held, and kept from line to line
constexpr std::size_t stretch = std::size_t{16} << 10;   // input whose newlines are indexed at once

// The input block starts small, and grows while the input fills it, so
// that a small input needs little memory.
constexpr std::size_t firstin = std::size_t{16} << 10;
static_assert(insize % firstin == 0 && (insize / firstin & (insize / firstin - 1)) == 0,
              "the block grows by doubling to insize");

struct Buffers {
    char *in = nullptr;           // the input block, inroom bytes
    std::size_t inroom = firstin; // firstin at first, and up to insize
    char *out = nullptr;          // the output buffer, outsize bytes
    // where each newline of a stretch is, from its start; one entry more
    // than a stretch can hold, which the index may store whatever a window
    // holds
    std::uint32_t *newlines = nullptr;

    Buffers() = default;
    Buffers(const Buffers &) = delete;
    Buffers &operator=(const Buffers &) = delete;
    ~Buffers();

    // Ask for them all; false where the memory cannot be had.
    bool allocate();

    // Twice as large an input block, its bytes kept; false, and the block
    // as it was, where the memory cannot be had.
    bool growin();
};

#endif
