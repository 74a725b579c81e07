// An encoder of Fuji's compressed sensor data for the tests: it runs the
// line-group passes with the same predictions and statistics as a decoder
// must, and codes a chosen value for every coded sample. It answers the
// whole data block and the plane a decoder must give back.
#ifndef KV_TESTS_FUJIENCODER_H
#define KV_TESTS_FUJIENCODER_H

#include <cstdint>
#include <string>
#include <vector>

namespace fujitest {

struct Options {
    int bits = 14;
    int blocks = 1;
    int roundedWidth = 768;
    int height = 6;
    // Coded samples that feed an output pixel take the value of target
    // (blocks x 768 wide, height rows); the others a random value.
    std::vector<uint16_t> target;
    // Coded samples that feed no output pixel: the prediction (difference
    // 0, as smooth data would give) instead of a random value.
    bool predictUnused = false;
    uint32_t seed = 1;
    // Every n-th coded sample (0: none) goes through the escape, with
    // extraZeros zero bits beyond the threshold.
    int escapeEvery = 0;
    int extraZeros = 0;
    // The coded sample of this index (counted from 0 over the whole
    // stream; -1: none) gets the code equal to the count of values.
    long badCodeAt = -1;
};

struct Result {
    std::string data;
    // What the decoder must write: roundedWidth x height samples.
    std::vector<uint16_t> plane;
    // Per pixel of plane: whether it comes from a coded sample (and so
    // equals target there).
    std::vector<bool> coded;
    std::vector<uint32_t> blockSizes;
    long codedSamples = 0;
    long escapes = 0;
};

Result Encode(const Options& o);

// Target values: noise over the whole range, or a smooth ramp with rare
// spikes (small adaptive codes and jumps).
std::vector<uint16_t> Noise(int width, int height, int bits, uint32_t seed);
std::vector<uint16_t> Ramp(int width, int height, int bits, uint32_t seed);

} // namespace fujitest

#endif
