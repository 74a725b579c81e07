#include "j2kmct.h"

#include <math.h>

const float kJ2kIctRV = 1.402f;
const float kJ2kIctGU = 0.34413f;
const float kJ2kIctGV = 0.71414f;
const float kJ2kIctBU = 1.772f;

namespace {

// A float truncated towards zero, within the 32-bit range (NaN is 0).
inline i32 TruncToInt(float f)
{
    if (!(f == f))
        return 0;
    if (f <= -2147483648.0f)
        return INT32_MIN;
    if (f >= 2147483647.0f)
        return INT32_MAX;
    return (i32)f;
}

inline float LoadAsFloat(const i32* p)
{
    float f;
    memcpy(&f, p, 4);
    return f;
}

inline void StoreFloat(i32* p, float f)
{
    memcpy(p, &f, 4);
}

} // namespace

void J2KInverseRCT(i32* c0, i32* c1, i32* c2, i64 n)
{
    for (i64 i = 0; i < n; ++i) {
        i64 y = c0[i], u = c1[i], v = c2[i];
        i64 g = y - ((u + v) >> 2);
        c0[i] = (i32)(v + g);
        c1[i] = (i32)g;
        c2[i] = (i32)(u + g);
    }
}

void J2KInverseICT(float* c0, float* c1, float* c2, i64 n)
{
    for (i64 i = 0; i < n; ++i) {
        float y = c0[i], u = c1[i], v = c2[i];
        c0[i] = y + kJ2kIctRV * v;
        c1[i] = y - kJ2kIctGU * u - kJ2kIctGV * v;
        c2[i] = y + kJ2kIctBU * u;
    }
}

bool J2KDecodingMatrix(i32** comps, const bool* reversible, u32 m, i64 n, const float* matrix)
{
    float* v = J2KNewZeroed<float>(2 * (i64)m);
    if (!v)
        return false;
    float* out = v + m;
    for (i64 i = 0; i < n; ++i) {
        for (u32 k = 0; k < m; ++k)
            v[k] = reversible[k] ? (float)comps[k][i] : LoadAsFloat(&comps[k][i]);
        for (u32 j = 0; j < m; ++j) {
            float s = 0;
            const float* row = matrix + (i64)j * m;
            for (u32 k = 0; k < m; ++k)
                s += row[k] * v[k];
            out[j] = s;
        }
        for (u32 j = 0; j < m; ++j) {
            if (reversible[j])
                comps[j][i] = TruncToInt(out[j]);
            else
                StoreFloat(&comps[j][i], out[j]);
        }
    }
    delete[] v;
    return true;
}

void J2KSampleBounds(u32 prec, bool sgnd, i64* lo, i64* hi)
{
    if (prec == 0)
        prec = 1;
    if (sgnd) {
        *lo = -((i64)1 << (prec - 1));
        *hi = ((i64)1 << (prec - 1)) - 1;
    } else {
        *lo = 0;
        *hi = ((i64)1 << prec) - 1;
    }
    if (*lo < INT32_MIN)
        *lo = INT32_MIN;
    if (*hi > INT32_MAX)
        *hi = INT32_MAX;
}

void J2KDcShiftInt(i32* samples, i64 stride, i64 w, i64 h, i64 shift, i64 lo, i64 hi)
{
    for (i64 y = 0; y < h; ++y) {
        i32* row = samples + y * stride;
        for (i64 x = 0; x < w; ++x) {
            i64 v = (i64)row[x] + shift;
            row[x] = (i32)(v < lo ? lo : v > hi ? hi : v);
        }
    }
}

void J2KDcShiftFloat(i32* samples, i64 stride, i64 w, i64 h, i64 shift, i64 lo, i64 hi)
{
    for (i64 y = 0; y < h; ++y) {
        i32* row = samples + y * stride;
        for (i64 x = 0; x < w; ++x) {
            i64 v = (i64)TruncToInt(LoadAsFloat(&row[x])) + shift;
            row[x] = (i32)(v < lo ? lo : v > hi ? hi : v);
        }
    }
}

bool J2KMctDecode(J2KTileDecoder* td)
{
    J2KTile* tile = td->tile;
    const J2KTileCodingParams* tcp = td->tcp;
    if (tile->numcomps < 3 || tcp->mct == 0)
        return true;
    u32 m = tcp->mct == 2 ? tile->numcomps : 3;
    if (tcp->mct == 2 && !tcp->mctDecodingMatrix)
        return true;
    if (tcp->mct != 1 && tcp->mct != 2)
        return true;
    const J2KTileComponent* t0 = &tile->comps[0];
    for (u32 c = 1; c < m; ++c) {
        const J2KTileComponent* tc = &tile->comps[c];
        if (tc->x1 - tc->x0 != t0->x1 - t0->x0 || tc->y1 - tc->y0 != t0->y1 - t0->y0)
            return J2KTileRefuse(td, kJ2kBadTile, "a component transform mixes components of different sizes");
    }
    i64 n = (t0->x1 - t0->x0) * (t0->y1 - t0->y0);
    if (tcp->mct == 2) {
        i32** comps = J2KNewZeroed<i32*>(m);
        bool* rev = J2KNewZeroed<bool>(m);
        bool ok = comps && rev;
        for (u32 c = 0; ok && c < m; ++c) {
            comps[c] = tile->comps[c].data.data;
            rev[c] = tcp->tccps[c].qmfbid == 1;
        }
        ok = ok && J2KDecodingMatrix(comps, rev, m, n, tcp->mctDecodingMatrix);
        delete[] comps;
        delete[] rev;
        if (!ok)
            return J2KTileRefuse(td, kJ2kNoMemory, "no memory for the component transform");
        return true;
    }
    u32 q0 = tcp->tccps[0].qmfbid == 1, q1 = tcp->tccps[1].qmfbid == 1, q2 = tcp->tccps[2].qmfbid == 1;
    if (q0 != q1 || q0 != q2)
        return J2KTileRefuse(td, kJ2kBadTile, "a component transform mixes reversible and irreversible components");
    i32* c0 = tile->comps[0].data.data;
    i32* c1 = tile->comps[1].data.data;
    i32* c2 = tile->comps[2].data.data;
    if (q0)
        J2KInverseRCT(c0, c1, c2, n);
    else
        J2KInverseICT((float*)(void*)c0, (float*)(void*)c1, (float*)(void*)c2, n);
    return true;
}

bool J2KDcShiftAndClamp(J2KTileDecoder* td)
{
    J2KTile* tile = td->tile;
    for (u32 c = 0; c < tile->numcomps; ++c) {
        J2KTileComponent* tc = &tile->comps[c];
        if (!tc->resolutions.count || !tc->data.count)
            continue;
        const J2KResolution* res = &tc->resolutions.data[J2KDecodedResolution(td, c)];
        const J2KImageComponent* comp = &td->image->comps[c];
        const J2KComponentCodingParams* tccp = &td->tcp->tccps[c];
        i64 lo, hi;
        J2KSampleBounds(comp->prec, comp->sgnd != 0, &lo, &hi);
        i64 w = res->x1 - res->x0, h = res->y1 - res->y0, stride = tc->x1 - tc->x0;
        if (tccp->qmfbid == 1)
            J2KDcShiftInt(tc->data.data, stride, w, h, tccp->dcLevelShift, lo, hi);
        else
            J2KDcShiftFloat(tc->data.data, stride, w, h, tccp->dcLevelShift, lo, hi);
    }
    return true;
}
