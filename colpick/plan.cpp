// The plan, worked out from the field numbers: see plan.h.
#include "plan.h"

Plan plan(const Pick *picks, int count, const Options &o)
{
    Plan p = {};
    p.opt = o;
    p.requests = count;
    std::int32_t n[maxargs];
    p.listed = o.complement; // the fields left depend on how many the line has, as a range does
    for (int i = 0; i < count; i++) {
        p.pick[i] = picks[i];
        p.listed = p.listed || picks[i].range || picks[i].lo.fromend;
        n[i] = picks[i].lo.n;
    }
    if (p.listed) {
        p.single = -1;
        return p;
    }
    for (int i = 0; i < count; i++) {
        p.number[i] = n[i];
        if (n[i] < 1)
            continue;
        int j = 0; // the place of n[i] among the wanted fields, kept ascending
        while (j < p.wanted && p.field[j] < n[i])
            j++;
        if (j < p.wanted && p.field[j] == n[i])
            continue;
        for (int k = p.wanted; k > j; k--)
            p.field[k] = p.field[k - 1];
        p.field[j] = n[i];
        p.wanted++;
    }
    const int most = o.seps.each ? 64 : 32; // fields of a line in one window
    int skipped = 0;
    p.pickable = true;
    for (int i = 0; i < count; i++) {
        p.slot[i] = p.wanted;
        for (int j = 0; j < p.wanted; j++)
            if (p.field[j] == n[i])
                p.slot[i] = j;
        p.nth[i] = n[i] >= 1 && n[i] <= maxmask ? n[i] : 0;
        p.skip[i] = n[i] < 1 || n[i] > most ? most : n[i] - 1;
        p.pickable = p.pickable && p.skip[i] < 64;
        skipped += p.skip[i];
    }
    p.near = count > 0 && skipped <= 16;
    for (int j = 0; j < p.wanted; j++)
        p.gap[j] = p.field[j] - (j > 0 ? p.field[j - 1] : 0) - 1;
    p.gap[p.wanted] = 0;
    p.need = p.wanted == 0 ? 0 : p.field[p.wanted - 1];
    p.masked = count > 0 && p.need <= maxmask;
    // the block engine sees windows, not lines: it cannot tell which hold
    // no separator
    p.single = -1;
    if (!o.only && (count == 0 || (count == 1 && n[0] <= maxchain)))
        p.single = count == 0 || n[0] < 0 ? 0 : n[0];
    return p;
}
