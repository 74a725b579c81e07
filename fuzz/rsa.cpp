// Any bytes as an RSA key and a signature: byte 0 picks the padding and
// hash, bytes 1-2 the modulus length (256 to 1024 bytes), byte 3 the
// exponent length (at most 32); the modulus, the exponent and the
// signature follow. The signature is checked over a fixed message, and the
// same numbers go through the modular exponentiation without the key's
// limits.
#include "net/crypto/rsa.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 4)
        return 0;
    const u32 n = 256 + ((u32)data[1] << 8 | data[2]) % 769;
    const u32 e = data[3] % 33;
    if (size < 4 + (size_t)n + e)
        return 0;
    const u8* modulus = data + 4;
    const u8* exponent = modulus + n;
    const u8* signature = exponent + e;
    const u32 sigLength = (u32)(size - 4 - n - e);
    static sRSAPublicKey key;
    sRSAScheme scheme;
    scheme.padding = (data[0] & 1) ? kRSAPadPSS : kRSAPadPKCS1;
    scheme.hash = scheme.mgfHash = (u8)(kRSAHashSHA256 + (data[0] >> 1) % 3);
    scheme.saltLength = (data[0] & 0x80) ? 0 : -1;
    static const char kMessage[] = "fuzzed signature";
    if (RSAPublicKeySet(&key, modulus, n, exponent, e))
        RSAVerify(&key, scheme, kMessage, sizeof kMessage - 1, signature, sigLength);
    static sBigModulus m;
    static u8 out[kBigMaxBytes];
    if (BigModulusSet(&m, modulus, n) && e)
        BigModExp(&m, signature, sigLength, exponent, e, out);
    static const u16 kSchemes[] = {0x0401, 0x0804, 0x0806};
    for (u16 code : kSchemes)
        VerifyTLSSignature(code, &key, kMessage, sizeof kMessage - 1, signature, sigLength);
    return 0;
}
