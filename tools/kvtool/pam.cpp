#include "pam.h"

#include <fstream>

// Writes a picture's pixels top-down as RGBA PAM, 16 bits a sample for a
// 16-bit picture.
bool kvWritePam(const std::string& path, cPictBase* pict)
{
    const i64 w = pict->GetWidth(), h = pict->GetHeight();
    const bool wide = pict->Is16Bit() && pict->GetPixels64Ptr();
    if (w < 1 || h < 1 || (!wide && !pict->GetPixels32Ptr()))
        return false;
    std::string out = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                      "\nDEPTH 4\nMAXVAL " + (wide ? "65535" : "255") + "\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    for (i64 y = h - 1; y >= 0; --y) {
        for (i64 x = 0; x < w; ++x) {
            if (wide) {
                u64 p = pict->GetPixels64Ptr()[y * w + x];
                const int shifts[4] = {32, 16, 0, 48};
                for (int s : shifts) {
                    u32 v = (u32)((p >> s) & 0xFFFF);
                    out += (char)(v >> 8);
                    out += (char)(v & 0xFF);
                }
            } else {
                u32 p = pict->GetPixels32Ptr()[y * w + x];
                out += (char)((p >> 16) & 0xFF);
                out += (char)((p >> 8) & 0xFF);
                out += (char)(p & 0xFF);
                out += (char)(p >> 24);
            }
        }
    }
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(out.data(), (std::streamsize)out.size());
    return (bool)f;
}
