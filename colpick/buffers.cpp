// The byte stores: see buffers.h.
#include "buffers.h"

#include "kernels.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Reads into the blocks and writes from them copy fastest where they start
// on a page, as static storage did.
char *pages(std::size_t n)
{
    void *p = nullptr;
    return posix_memalign(&p, 4096, n) == 0 ? static_cast<char *>(p) : nullptr;
}
} // namespace

Buffers::~Buffers()
{
    std::free(in);
    std::free(out);
    std::free(newlines);
}

bool Buffers::allocate()
{
    in = pages(inroom + slack);
    out = pages(outsize + slack);
    newlines = static_cast<std::uint32_t *>(std::malloc((stretch + 1) * sizeof *newlines));
    return in != nullptr && out != nullptr && newlines != nullptr;
}

bool Buffers::growin()
{
    char *grown = pages(2 * inroom + slack);
    if (grown == nullptr)
        return false;
    std::memcpy(grown, in, inroom + slack);
    std::free(in);
    in = grown;
    inroom *= 2;
    return true;
}
