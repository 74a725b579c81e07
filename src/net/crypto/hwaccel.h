// Which processor instructions the hashes and ciphers may use. Each
// accelerated path gives the same results as the portable code; the
// portable code runs when the processor lacks the instructions or when the
// path has been switched off (tests and benchmarks measure both).
#ifndef KV_NET_CRYPTO_HWACCEL_H
#define KV_NET_CRYPTO_HWACCEL_H

#include "base/types.h"

enum {
    kCryptoHwSHA = 1,   // SHA-256 rounds (SHA extensions)
    kCryptoHwAES = 2,   // AES rounds (AES-NI)
    kCryptoHwCLMUL = 4, // carry-less multiply for GHASH (PCLMULQDQ)
};

// The accelerated paths in use: what the processor offers, less what has
// been switched off.
u32 CryptoHardwareFeatures();
// What the processor offers, whatever has been switched off.
u32 CryptoHardwareAvailable();
// Allows only the paths in mask (0 selects the portable code everywhere).
void CryptoLimitHardware(u32 mask);

#endif
