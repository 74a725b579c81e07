// What the camera RAW decoders share after unpacking: the progress guard
// that ties a development to its input stream (a closed stream ends it),
// the development steps (demosaic, histogram, levels, gamma curve,
// saturation) into the picture's 16-bit buffer, and an observer that tests
// and kvtool set to see the sensor array a decoder unpacked.
#ifndef KV_PICTURES_RAW_RAWFAMILY_H
#define KV_PICTURES_RAW_RAWFAMILY_H

#include "demosaic.h"
#include "rawtone.h"

#include "pictures/pictbase.h"

// Asks the stream whether it is still open at every progress report;
// without a stream every report fails.
class cStreamGuardProgressTarget : public cProgressNotifyTarget {
public:
    explicit cStreamGuardProgressTarget(cFileIOTarget* s) : stream(s) {}
    bool OnProgress(double) override { return stream && stream->IsOpen(); }

private:
    cFileIOTarget* stream;
};

// Development values shared by the decoders unless their format says
// otherwise.
const i64 kRawHistogramBins = 4096;
const double kRawLevelsClip = 0.999;
const double kRawGammaPower = 2.2;
const double kRawSaturation = 1.5;

// Why a development failed.
enum : i32 {
    kRawDevelopNoSensor = 100,
    kRawDevelopTooLarge,
    kRawDevelopNoMemory,
    kRawDevelopStopped,
    kRawDevelopNoArea,
    kRawDevelopFlat,
    kRawDevelopNoFilter,
};

enum : u32 {
    kRawDemosaicEdge = 0,
    kRawDemosaicAverage3x3 = 1,
    // DemosaicAlt with the development's twelve weights.
    kRawDemosaicWeighted = 2,
};

// The sensor array and how to develop it.
struct sRawDevelopment {
    // width x height samples, row-major, black not subtracted; freed once
    // the demosaic has succeeded.
    _typebuf<u16>* sensor;
    i64 width;
    i64 height;
    const cBayerFilter* filter;
    // The pattern's size as its file gives it (for the observer).
    u32 cfaRows;
    u32 cfaColumns;
    RawActiveArea area;
    u32 black;
    u32 white;
    double multipliers[4];
    u32 demosaic;
    // The weights of kRawDemosaicWeighted (DemosaicAlt's form).
    const double* weights;
    double clip;
    double power;
    // 0: no saturation step.
    double saturation;
    // Out: the largest sample of the active area the demosaic saw.
    u32 maximumRaw;
};

// Fills the common values: no margins, multipliers 1, clip, power and
// saturation as above.
void RawDevelopmentDefaults(sRawDevelopment* d);

// Whether a sensor of that many samples can be made of the pieces of data
// (strips or tiles) a file holds: each piece's bytes that lie in a stream
// of streamSize bytes, the sum at most the stream's size however the
// pieces overlap, must give every sample its least share of a byte (one
// sample a byte for samplesPerByte 1, eight for 8: a bit each). A sensor
// sized by a header beyond what its data can fill is refused before its
// array is made and developed.
template <class Offset, class Count>
bool RawPiecesHoldSamples(u64 samples, u32 samplesPerByte, u64 streamSize, const Offset* offsets, i64 pieces,
                          const Count* counts, i64 countCount)
{
    u64 bytes = 0;
    for (i64 i = 0; i < pieces && bytes < streamSize; ++i) {
        const u64 at = (u64)offsets[i];
        if (at >= streamSize)
            continue;
        const u64 n = i < countCount ? (u64)counts[i] : streamSize - at;
        bytes += n < streamSize - at ? n : streamSize - at;
    }
    if (bytes > streamSize)
        bytes = streamSize;
    return samples / samplesPerByte <= bytes;
}

// Sees the sensor array just before the demosaic, and the white-balance
// factors of a decoder that applies them after the first levels. For tests,
// kvtool and the fuzz targets only: nothing in the program sets one.
// OnDemosaic sees every demosaic as it starts, those of the decoders that
// demosaic outside the shared development (turned grids) too.
class cRawSensorObserver {
public:
    virtual void OnSensor(const sRawDevelopment& d) = 0;
    virtual void OnFactors(const double* factors, i32 count);
    virtual void OnDemosaic(const RawDemosaicParams& p);
    virtual ~cRawSensorObserver() {}
};
// The calling thread's observer (null: none); answers the former one.
cRawSensorObserver* SetRawSensorObserver(cRawSensorObserver* observer);
cRawSensorObserver* GetRawSensorObserver();

// The development steps on a decoder's picture. Between the first levels
// and the curve a decoder may change the pixels and the levels (the white
// balance of a decoder that applies it late); the default does nothing.
class cRawDevelopment {
public:
    virtual ~cRawDevelopment() {}
    // Demosaic into the picture's new 64-bit buffer (the active area's
    // size, rows bottom-up), then the tone steps. Any failure leaves the
    // picture without pixels and records its reason.
    bool Develop(cPictBase* pict, sRawDevelopment* d, cFileIOTarget* stream, sRefusal* refusal);
    // The tone steps alone, in place: histogram, levels, the hook, gamma
    // curve and, when saturation is not 0, saturation. Levels that leave
    // no range (every count in one bin) give a curve over the full range.
    bool Tone(u64* pixels, i64 count, const sRawDevelopment& d, cProgressNotifyTarget* guard, sRefusal* refusal);

protected:
    virtual bool AfterLevels(u64* pixels, i64 count, u32* lo, u32* hi, cProgressNotifyTarget* guard);
};

// The development of decoders whose levels may not pass a white point
// below the largest raw sample: hi is lowered to trunc(largest raw sample
// x ratio + 0.5) when above it.
class cRawCappedDevelopment : public cRawDevelopment {
public:
    cRawCappedDevelopment(const sRawDevelopment* d, double r) : dev(d), ratio(r) {}

protected:
    bool AfterLevels(u64* pixels, i64 count, u32* lo, u32* hi, cProgressNotifyTarget* guard) override;

private:
    const sRawDevelopment* dev;
    double ratio;
};

#endif
