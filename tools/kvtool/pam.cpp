/*
 * Encodes pictures as PAM bytes in memory and writes them in a single call. Both writers wrap
 * their pixel storage in a callback, and kvPamBytes asks it for one pixel at a time in file order,
 * so row direction and pixel layout stay out of the encoder.
 */
#include "pam.h"

#include "files.h"

std::string kvPamBytes(i64 width, i64 height, int channels, bool wide,
                       const std::function<void(i64 x, i64 y, u32* samples)>& pixel)
{
    std::string out = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) + "\nDEPTH " +
                      std::to_string(channels) + "\nMAXVAL " + (wide ? "65535" : "255") + "\nTUPLTYPE " +
                      (channels == 1 ? "GRAYSCALE" : "RGB_ALPHA") + "\nENDHDR\n";
    out.reserve(out.size() + (size_t)(width * height * channels * (wide ? 2 : 1)));
    // Holds at most four samples, so channels must not exceed 4; the callbacks below fill all
    // four.
    u32 samples[4];
    for (i64 y = 0; y < height; ++y) {
        for (i64 x = 0; x < width; ++x) {
            pixel(x, y, samples);
            for (int c = 0; c < channels; ++c) {
                // High byte first: the sample 0x1234 becomes the bytes 12 34.
                if (wide)
                    out += (char)(samples[c] >> 8);
                out += (char)samples[c];
            }
        }
    }
    return out;
}

void kvPamSamples(u32 argb, u32* samples)
{
    samples[0] = (argb >> 16) & 0xFF;
    samples[1] = (argb >> 8) & 0xFF;
    samples[2] = argb & 0xFF;
    samples[3] = argb >> 24;
}

bool kvWritePam(const std::string& path, cPictBase* pict)
{
    const i64 w = pict->GetWidth(), h = pict->GetHeight();
    // A 16-bit picture without a 64-bit buffer is written from its 32-bit pixels instead.
    const bool wide = pict->Is16Bit() && pict->GetPixels64Ptr();
    if (w < 1 || h < 1 || (!wide && !pict->GetPixels32Ptr()))
        return false;
    // Rows bottom-up; 64-bit pixels hold blue in the low 16 bits, alpha in
    // the high ones.
    auto pixel = [&](i64 x, i64 y, u32* s) {
        // With h = 3, y = 0 reads stored row 2, the last one in memory.
        const i64 at = (h - 1 - y) * w + x;
        if (wide) {
            const u64 p = pict->GetPixels64Ptr()[at];
            s[0] = (u32)(p >> 32) & 0xFFFF;
            s[1] = (u32)(p >> 16) & 0xFFFF;
            s[2] = (u32)p & 0xFFFF;
            s[3] = (u32)(p >> 48);
        } else {
            kvPamSamples(pict->GetPixels32Ptr()[at], s);
        }
    };
    return kvWriteFile(path, kvPamBytes(w, h, 4, wide, pixel));
}

bool kvWritePam(const std::string& path, const cPicture& pict)
{
    const i64 w = pict.GetWidth();
    auto pixel = [&](i64 x, i64 y, u32* s) { kvPamSamples(pict.GetPixels()[y * w + x], s); };
    return kvWriteFile(path, kvPamBytes(w, pict.GetHeight(), 4, false, pixel));
}
