// The plan: what the field numbers asked for mean for every line, worked
// out once before any input is read, and then only read.
#ifndef COLPICK_PLAN_H
#define COLPICK_PLAN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
constexpr int maxargs = 256; // field numbers on the command line
constexpr int maxchain = 8;  // single fields up to this take the block engine

std::int32_t fv[maxargs]; // the field numbers asked for, from 1
int mf = -1;              // last index in fv
std::int32_t fw[maxargs]; // the distinct field numbers above 0 asked for, ascending
int nw;                   // entries of fw
int slot[maxargs];        // for each fv entry, its index in fw, or nw for none

// The block engine, for one field number (or none): wantf is that number,
// 0 for none or one that selects nothing, -1 when the line engine is used
// instead.
int wantf = -1;

// For the line engine.
int need;          // the highest field number wanted, 0 for none
int gap[maxargs];  // fields not wanted before each entry of fw, at most 64
int skip[maxargs]; // fields before that of each entry of fv, at most 32
bool near;         // the fields asked for are few, and near the start of a line

// For the line engine's field masks, on short lines: masked when every
// field asked for is one of the first maxmask, and nth the field of each fv
// entry, 0 for none.
constexpr int maxmask = 16;
bool masked;
int nth[maxargs];

// The distinct field numbers wanted, ascending, and where each request finds its field.
void plan()
{
    for (int i = 0; i <= mf; i++) {
        if (fv[i] < 1)
            continue;
        int j = 0;
        while (j < nw && fw[j] < fv[i])
            j++;
        if (j == nw || fw[j] != fv[i]) {
            std::memmove(fw + j + 1, fw + j, sizeof fw[0] * static_cast<std::size_t>(nw - j));
            fw[j] = fv[i];
            nw++;
        }
    }
    for (int i = 0; i <= mf; i++) {
        slot[i] = nw;
        for (int j = 0; j < nw; j++)
            if (fw[j] == fv[i])
                slot[i] = j;
    }
    for (int j = 0; j < nw; j++) {
        std::int32_t g = fw[j] - (j > 0 ? fw[j - 1] : 0) - 1;
        gap[j] = g < 64 ? g : 64; // a line in one window has fewer fields
    }
    int skipped = 0;
    for (int i = 0; i <= mf; i++) {
        skip[i] = fv[i] < 1 || fv[i] > 32 ? 32 : fv[i] - 1; // 32 skips every field
        skipped += skip[i];
    }
    near = mf >= 0 && skipped <= 16;
    need = nw == 0 ? 0 : fw[nw - 1];
    masked = mf >= 0 && need <= maxmask;
    for (int i = 0; i <= mf; i++)
        nth[i] = fv[i] >= 1 && fv[i] <= maxmask ? fv[i] : 0;
    if (mf < 0 || (mf == 0 && fv[0] <= maxchain))
        wantf = mf < 0 || fv[0] < 0 ? 0 : fv[0];
}
} // namespace

#endif
