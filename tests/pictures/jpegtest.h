// Helpers of the JPEG tests: a photograph-like picture as PPM, raw Netpbm
// samples, a decoded picture's samples, JPEG segments built byte by byte,
// the scan data of a file taken apart, and a small lossless (T.81 H.1)
// encoder with every predictor and point transform.
#ifndef KV_TESTS_JPEGTEST_H
#define KV_TESTS_JPEGTEST_H

#include "pictures/pictbase.h"

#include <string>
#include <vector>

namespace jpegtest {

// A deterministic picture with smooth gradients, edges and noise, as a
// binary PPM (or PGM when grey).
std::string Photo(int width, int height, unsigned seed, bool grey = false);

// A binary Netpbm file (P5, P6 or P7) with its samples as they stand.
struct Samples {
    int width = 0, height = 0, channels = 0;
    unsigned maxval = 0;
    std::vector<unsigned> v; // width * height * channels, top row first
};
bool ReadNetpbm(const std::string& bytes, Samples& out);
// Red, green and blue (or grey, the first channel) of a decoded picture,
// top row first; 16-bit pictures as their 16-bit values.
Samples FromPicture(cPictBase* pict, int channels);
// The largest difference of two sample sets of the same size; -1 when the
// sizes differ. *where gets the first place of the largest difference.
long MaxDifference(const Samples& a, const Samples& b, std::string* where = nullptr);

// Segments.
std::string Segment(unsigned char marker, const std::string& body);
std::string Soi();
std::string Eoi();
struct FrameComponent {
    int id, h, v, tq;
};
std::string Sof(unsigned char marker, int precision, int width, int height, const std::vector<FrameComponent>& c);
// Table class 0 DC, 1 AC.
std::string Dht(int tableClass, int id, const std::vector<int>& counts16, const std::vector<int>& symbols);
std::string Dqt8(int id, const std::vector<int>& naturalValues);
struct ScanComponent {
    int id, td, ta;
};
std::string Sos(const std::vector<ScanComponent>& c, int ss, int se, int ah, int al);

// Entropy-coded bytes from a string of '0' and '1' characters, padded
// with 1 bits, each FF byte followed by 00.
std::string ScanBytes(const std::string& bits);

// Where the markers of a file start (offsets of each FF xx that is a
// marker, outside segment bodies and stuffed bytes).
std::vector<size_t> MarkerOffsets(const std::string& jpeg);

// A lossless JPEG of the given samples (channels 1 or 3, each a single
// 1 x 1 component) with predictor 1-7, point transform pt and a restart
// marker every restartRows rows, or when that is 0 every restartSamples
// sample positions (0: none). After a restart every component's next
// sample is predicted from 2^(P - pt - 1) and the rest of its row from the
// left.
std::string EncodeLossless(const Samples& s, int precision, int predictor, int pt, int restartRows,
                           int restartSamples = 0);

} // namespace jpegtest

#endif
