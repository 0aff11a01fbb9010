// The byte stores: see buffers.h.
#include "buffers.h"

#include "kernels.h"

#include <cstdlib>

Buffers::~Buffers()
{
    std::free(in);
    std::free(out);
    std::free(newlines);
}

bool Buffers::allocate()
{
    in = static_cast<char *>(std::malloc(inroom + slack));
    out = static_cast<char *>(std::malloc(outsize + slack));
    newlines = static_cast<std::uint32_t *>(std::malloc((stretch + 1) * sizeof *newlines));
    return in != nullptr && out != nullptr && newlines != nullptr;
}

bool Buffers::growin()
{
    auto *grown = static_cast<char *>(std::realloc(in, 2 * inroom + slack));
    if (grown == nullptr)
        return false;
    in = grown;
    inroom *= 2;
    return true;
}
