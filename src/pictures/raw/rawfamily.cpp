/*
 * Turns an unpacked sensor array into finished 16-bit pixels in a picture. Develop checks its
 * input, demosaics into a buffer it has the picture allocate, then hands that buffer to Tone,
 * which takes a histogram, derives levels from it and applies a gamma curve and optional
 * saturation in place. The sRawDevelopment carries settings in and the largest raw sample back
 * out, which the capped variant's hook reads midway through Tone. One guard object watches the
 * stream through both halves, and a failure in either clears the picture.
 */
#include "rawfamily.h"

namespace {

// Held by address and not deleted here, so whoever sets an observer must take it out again, on the
// same thread, before destroying it.
thread_local cRawSensorObserver* gObserver = 0;

} // namespace

void cRawSensorObserver::OnFactors(const double*, i32) {}

void cRawSensorObserver::OnDemosaic(const RawDemosaicParams&) {}

cRawSensorObserver* SetRawSensorObserver(cRawSensorObserver* observer)
{
    cRawSensorObserver* old = gObserver;
    gObserver = observer;
    return old;
}

cRawSensorObserver* GetRawSensorObserver()
{
    return gObserver;
}

void RawDevelopmentDefaults(sRawDevelopment* d)
{
    d->sensor = 0;
    d->width = d->height = 0;
    d->filter = 0;
    d->cfaRows = d->cfaColumns = 0;
    d->area = RawActiveArea{0, 0, 0, 0};
    d->black = 0;
    d->white = 0;
    for (double& m : d->multipliers)
        m = 1.0;
    d->demosaic = kRawDemosaicEdge;
    d->weights = 0;
    d->clip = kRawLevelsClip;
    d->power = kRawGammaPower;
    d->saturation = 0;
    d->maximumRaw = 0;
}

bool cRawDevelopment::AfterLevels(u64*, i64, u32*, u32*, cProgressNotifyTarget*)
{
    return true;
}

bool cRawCappedDevelopment::AfterLevels(u64*, i64, u32*, u32* hi, cProgressNotifyTarget*)
{
    // Develop stores maximumRaw before Tone calls this hook, so dev must point at the same struct
    // Develop was given. A largest sample of 4095 with ratio 0.5 gives a limit of 2048: an hi of
    // 3000 drops to 2048, one of 1500 stays.
    const double limit = (double)dev->maximumRaw * ratio + 0.5;
    if ((double)*hi > limit)
        *hi = (u32)limit;
    return true;
}

bool cRawDevelopment::Develop(cPictBase* pict, sRawDevelopment* d, cFileIOTarget* stream, sRefusal* refusal)
{
    sRefusal scratch;
    sRefusal* why = refusal ? refusal : &scratch;
    // Earlier pixels go first: a failed development leaves none.
    if (pict)
        pict->ClearPixels();
    if (!pict || !d || !d->sensor || !d->sensor->data || d->width <= 0 || d->height <= 0 ||
        d->sensor->count < d->width * d->height)
        return why->Set(kRawDevelopNoSensor, "no sensor data to develop");
    if (!d->filter)
        return why->Set(kRawDevelopNoFilter, "the colour filter pattern is not usable");
    // The observer runs before the area and size checks, so it also sees arrays that are refused
    // further down.
    if (cRawSensorObserver* o = gObserver)
        o->OnSensor(*d);
    RawDemosaicParams p = {};
    p.raw = d->sensor->data;
    p.width = d->width;
    p.height = d->height;
    p.filter = d->filter;
    for (i32 i = 0; i < 4; ++i)
        p.multipliers[i] = d->multipliers[i];
    p.flipRows = 1;
    p.black = d->black;
    i64 w = 0, h = 0;
    RawActiveSize(p, &d->area, &w, &h);
    if (!w || !h)
        return why->Set(kRawDevelopNoArea, "the sensor margins leave no pixels");
    if (w * h > kPictMaxPixels || w > kPictMaxSide || h > kPictMaxSide)
        return why->Set(kRawDevelopTooLarge, "the developed picture would be too large");
    if (!pict->Alloc64((i32)w, (i32)h)) {
        pict->ClearPixels();
        return why->Set(kRawDevelopNoMemory, "out of memory for the developed picture");
    }
    cStreamGuardProgressTarget guard(stream);
    p.out = pict->GetPixels64Ptr();
    p.progress = &guard;
    bool ok;
    // Weighted demosaicing without weights is no error: it falls through to Demosaic, as the edge
    // method does.
    if (d->demosaic == kRawDemosaicWeighted && d->weights)
        ok = DemosaicAlt(&p, d->weights, &d->area);
    else
        ok = d->demosaic == kRawDemosaicAverage3x3 ? DemosaicAverage3x3(&p, &d->area) : Demosaic(&p, &d->area, 0);
    if (!ok) {
        pict->ClearPixels();
        return why->Set(kRawDevelopStopped, "the development was stopped (the stream was closed)");
    }
    // This must precede Tone, because the AfterLevels hook may read it through its own pointer to
    // d.
    d->maximumRaw = p.maximumRaw;
    // Tone needs only the picture's pixels, so the array goes before the histogram and the curve
    // take memory.
    d->sensor->BufFree();
    if (!Tone(pict->GetPixels64Ptr(), w * h, *d, &guard, why)) {
        pict->ClearPixels();
        return false;
    }
    return true;
}

bool cRawDevelopment::Tone(u64* px, i64 count, const sRawDevelopment& d, cProgressNotifyTarget* guard, sRefusal* why)
{
    RawHistogram hist;
    RawCurve curve;
    u32 lo = 0, mid = 0, hi = 0;
    if (!RawHistogramBuild(px, count, &hist, kRawHistogramBins, guard))
        return why->Set(kRawDevelopStopped, "the development was stopped (the stream was closed)");
    if (!RawHistogramLevels(&hist, 16, &lo, &mid, &hi, d.clip))
        return why->Set(kRawDevelopFlat, "the developed picture has no levels");
    RawHistogramRelease(&hist);
    if (!AfterLevels(px, count, &lo, &hi, guard))
        return why->Set(kRawDevelopStopped, "the development was stopped (the stream was closed)");
    // Every count in one bin puts lo above hi: the curve then spans the
    // whole range instead of refusing the picture.
    if (lo >= hi || hi > 65535) {
        // RawGammaCurve refuses an lo at or above hi and an hi past 65535, so levels that
        // AfterLevels moved out of range are caught here too.
        lo = 0;
        hi = 65535;
    }
    if (!RawGammaCurve(&curve, 16, lo, hi, d.power))
        return why->Set(kRawDevelopNoMemory, "the tone curve could not be made");
    if (!RawCurveApply(px, px, count, &curve, guard))
        return why->Set(kRawDevelopStopped, "the development was stopped (the stream was closed)");
    if (d.saturation != 0 && !AdjustSaturation16(px, px, count, guard, d.saturation))
        return why->Set(kRawDevelopStopped, "the development was stopped (the stream was closed)");
    return true;
}
