// The byte stores: see buffers.h.
#include "buffers.h"

#include "kernels.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Where each store starts past the start of a page. Reads into the blocks
// and writes from them copy fastest on a cache line, far faster than where
// malloc puts them; and the input, the output and the index, read and
// written side by side, are best at different places in their pages, where
// their lines fall on different sets of the cache and no load seems to wait
// on a store 4 KiB away.
constexpr std::size_t inat = 2144, outat = 1120, indexat = 64;

char *placed(std::size_t n, std::size_t at)
{
    void *p = nullptr;
    return posix_memalign(&p, 4096, n + at) == 0 ? static_cast<char *>(p) + at : nullptr;
}

void release(void *p, std::size_t at)
{
    if (p != nullptr)
        std::free(static_cast<char *>(p) - at);
}
} // namespace

Buffers::~Buffers()
{
    release(in, inat);
    release(out, outat);
    release(newlines, indexat);
}

bool Buffers::allocate()
{
    in = placed(inroom + slack, inat);
    out = placed(outsize + slack, outat);
    newlines = reinterpret_cast<std::uint32_t *>(placed((stretch + 1) * sizeof *newlines, indexat));
    return in != nullptr && out != nullptr && newlines != nullptr;
}

bool Buffers::growin()
{
    char *grown = placed(2 * inroom + slack, inat);
    if (grown == nullptr)
        return false;
    std::memcpy(grown, in, inroom + slack);
    release(in, inat);
    in = grown;
    inroom *= 2;
    return true;
}
