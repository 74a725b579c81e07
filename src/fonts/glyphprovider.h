// cGlyphDataProvider: one font face of the font engine. Every font format
// derives from it; it maps UTF-16 units to glyph indexes, hands out one
// GlyphEntry per glyph (outline in em units with its metrics), owns the
// glyph bitmap cache and carries the face's names, box and underline.
// Beside it: the per-face record that format sniffers fill and the sniff
// chain that picks a format for a stream.
#ifndef KV_FONTS_GLYPHPROVIDER_H
#define KV_FONTS_GLYPHPROVIDER_H

#include "base/buffers"
#include "base/fileiotarget.h"
#include "base/refusal.h"
#include "fonts/glyphcache.h"
#include "raster/path/pathpoint.h"

// Format types answered by GetFormatType.
enum {
    kFontFormatType1 = 1,
    kFontFormatCFF = 2,
    kFontFormatOpenTypeCFF = 3,
    kFontFormatTrueType = 4,
    kFontFormatVRKF = 5,
};

// Refusal code 1 in every font loader's own enum: the stream is not of the
// loader's format at all. The sniff chain goes on past such a refusal
// quietly and reports any other one; with none it reports this code.
enum : i32 { kFontNotThisFormat = 1 };

// Glyph outlines of real fonts stay within a few em of their origin: a
// decoded glyph with a point farther than this (em, either axis) is
// refused and has no outline.
static const float kGlyphMaxEm = 64.0f;

// A sniffer's refusal: the reason into the thread's refusal, no provider.
class cGlyphDataProvider;
inline cGlyphDataProvider* RefuseSniff(i32 code, const char* text)
{
    RefuseInThread(code, text);
    return 0;
}

// Whether every point is finite and within kGlyphMaxEm of the origin.
bool GlyphPointsPlausible(const PathPoint* points, i64 count);
// Whether a font matrix (a b c d e f, font units to em) is one a real font
// has: finite, at most 1/16 em a unit, moved by at most kGlyphMaxEm.
bool FontMatrixPlausible(const float* matrix);

// The OS/2 ulUnicodeRange bits of a face: word 0 bits 0-63, word 1 64-127.
struct UnicodeRangeMask {
    u64 words[2];

    // Scripts that AddPreset knows.
    enum {
        kLatin = 0,
        kCyrillic = 1,
        kKorean = 2,
        kJapanese = 3,
        kChinese = 4,
    };

    UnicodeRangeMask() { Clear(); }
    void Clear()
    {
        words[0] = 0;
        words[1] = 0;
    }
    void SetBit(i32 n)
    {
        if (n >= 0 && n < 128)
            words[n >> 6] |= (u64)1 << (n & 63);
    }
    void AddPreset(i32 script);
    bool IsEmpty() const { return !words[0] && !words[1]; }
    // Every bit of other is set here.
    bool Contains(const UnicodeRangeMask& other) const
    {
        return (words[0] & other.words[0]) == other.words[0] && (words[1] & other.words[1]) == other.words[1];
    }
    bool HasBit(i32 n) const { return n >= 0 && n < 128 && (words[n >> 6] >> (n & 63) & 1); }
};

// The OS/2 range bit of the block a character lies in; -1 outside every
// block.
i32 UnicodeRangeBit(u16 code);

// One glyph: outline points in em units (y upwards) and metrics. An
// advance below 0 marks a record not decoded yet.
struct GlyphEntry {
    PathPoint* points;
    i64 pointCount;
    u8* raw;
    i64 rawSize;
    float advance;
    float ascent;
    float descent;
    float xMin;
    float xMax;
    float setAdvance;

    GlyphEntry() { memset(this, 0, sizeof(*this)); }
    ~GlyphEntry() { FreeBuffers(); }
    GlyphEntry(const GlyphEntry&) = delete;
    GlyphEntry& operator=(const GlyphEntry&) = delete;

    void FreeBuffers();
    // A zeroed record marked not decoded (advance -1).
    void ResetUndecoded();
};

// Deletes the block a glyph buffer holds and nulls it.
void FreeGlyphBuffer(PathPoint*& block);
void FreeGlyphBuffer(u8*& block);

class cGlyphDataProvider;

// What a sniffer reports per face found in a file. The entry owns its
// provider until the registry takes it.
struct FontFaceEntry {
    UnicodeRangeMask mask;
    _guardchar<char> name;
    cGlyphDataProvider* provider;
    u8 italic;
    u8 bold;

    FontFaceEntry() : provider(0), italic(0), bold(0) {}
    ~FontFaceEntry();
    FontFaceEntry(const FontFaceEntry&) = delete;
    FontFaceEntry& operator=(const FontFaceEntry&) = delete;

    // Deletes a provider already there and takes p.
    void SetProvider(cGlyphDataProvider* p);
    // Hands the provider to the caller.
    cGlyphDataProvider* TakeProvider();
    // Moves everything of other into this entry.
    void MoveFrom(FontFaceEntry& other);
};

typedef _classbuf<FontFaceEntry> tFontFaceList;

class cGlyphDataProvider {
public:
    _guardchar<char> name;
    _guardchar<char> fullName;
    _guardchar<char> postScriptName;
    // Font units; fontMatrix.d turns them into em.
    float underlinePosition;
    float underlineThickness;
    float fontMatrix[6];
    float boxXMin, boxYMin, boxXMax, boxYMax;
    cGlyphCache cache;
    // Returned for a glyph the face does not have; never decoded.
    GlyphEntry emptyGlyph;

    cGlyphDataProvider();

    virtual u32 GetFormatType() = 0;
    virtual float GetAscent();
    virtual float GetDescent();
    // The caller releases the slot to its cache.
    virtual GlyphBitmap* GetGlyphBitmap(u16 glyph, const GlyphEntry& entry);
    virtual bool Load(cFileIOTarget* stream, bool detached, u32 faceIndex) = 0;
    // The advance table: the setAdvance of the glyph records that
    // advanceRecords names. SetAdvanceScaled takes font units; glyph 0, the
    // missing glyph, takes no advance by number or by character, and a
    // character without a glyph reads -1.
    virtual bool SetAdvanceScaled(u16 glyph, float v);
    virtual bool SetAdvance(u16 glyph, float v);
    virtual bool SetAdvanceByChar(u16 code, float v);
    virtual void SetDefaultAdvance(float v);
    virtual float GetAdvanceByChar(u16 code);
    virtual bool AllowsOutlines() = 0;
    virtual GlyphEntry* GetGlyph(u16 glyph) = 0;
    virtual bool MapString(const u16* text, i64 length, _typebuf<u16>& out) = 0;
    virtual u16 MapChar(u16 code) = 0;
    virtual i64 GetGlyphCount() = 0;
    virtual ~cGlyphDataProvider();
    virtual bool IsLoaded() = 0;
    virtual void Reset() = 0;

    // Why the last Load refused the face (code 0 when it did not); each
    // format has its own codes.
    const sRefusal& GetRefusal() const { return refusal; }

    const char* GetName() const { return name.text; }
    const char* GetFullName() const { return fullName.text && fullName.text[0] ? fullName.text : name.text; }
    const char* GetPostScriptName() const { return postScriptName.text; }
    float GetUnderlinePosition() const { return underlinePosition * fontMatrix[3]; }
    float GetUnderlineThickness() const { return underlineThickness * fontMatrix[3]; }

    cGlyphDataProvider(const cGlyphDataProvider&) = delete;
    cGlyphDataProvider& operator=(const cGlyphDataProvider&) = delete;

protected:
    // Where the providers' advance tables differ. The records that hold it
    // (none: the provider answers the advance calls itself).
    _classbuf<GlyphEntry>* advanceRecords;
    // SetDefaultAdvance fills the records whose advance is not above 0, a
    // NaN among them, when set; else those at or below 0, a NaN kept.
    bool nanAdvanceIsUnset;
    // Font units to em for SetAdvanceScaled (the font matrix's unless a
    // provider says otherwise).
    virtual float AdvanceUnitScale();
    // The record a glyph number passed to SetAdvance stands for (a
    // CID-keyed font reads it through its charset).
    virtual u16 AdvanceRecord(u16 glyph);
    // The code the character map is asked for a character code (a Type 1
    // font with an encoding turns its codes into Unicode first).
    virtual u16 AdvanceChar(u16 code);

    void SetDefaultFontMatrix();
    // Records why the face is refused; answers false.
    bool Refuse(i32 code, const char* text) { return refusal.Set(code, text); }
    bool Refuse(const sRefusal& other) { return refusal.Set(other.code, other.text); }
    void ClearRefusal() { refusal.Clear(); }

private:
    sRefusal refusal;
};

// The format sniff chain: sfnt, Type 1, CFF, VRKF; the first answer wins.
// Without one the thread's refusal holds the reason of the first format
// that knew the stream, or kFontNotThisFormat; sniffers record theirs
// there.
cGlyphDataProvider* SniffFontFormat(cFileIOTarget* stream, tFontFaceList* faces);

// Units of text up to its first 0 unit, at most length when length >= 0.
i64 GlyphTextLength(const u16* text, i64 length);

#endif
