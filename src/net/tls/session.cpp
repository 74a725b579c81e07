/*
 * Holds the life cycle of a connection's record keys and the sending of application data.
 * InstallGcm or InstallCbc copies or takes over the keys, restarts both sequence numbers and sets
 * the mode. Send then cuts the caller's bytes into records and passes each to WriteRecord. Reset,
 * which the destructor also runs, drops the keys and returns to the unprotected mode, and
 * HoldsNoSecrets tests for that state.
 */
#include "session.h"

#include "net/crypto/wipe.h"

#include <string.h>

cTLSSession::cTLSSession(cHttpTransport& owner)
    : transport(owner), tlsMode(kTLSModeNone), cipherSuite(kTLSNoSuite), sendSequence(0), recvSequence(0),
      receivedPosition(0), receivedEnd(0), wirePosition(0), wireEnd(0), clientMacKey(), serverMacKey(), tlsVersion(0),
      tlsFailed(0), tlsEnded(0), tlsCloseNotify(0), refusalText()
{
}

cTLSSession::~cTLSSession()
{
    Reset();
}

void cTLSSession::Reset()
{
    tlsMode = kTLSModeNone;
    tlsVersion = 0;
    tlsFailed = 0;
    tlsEnded = 0;
    tlsCloseNotify = 0;
    cipherSuite = kTLSNoSuite;
    recvProtection.Wipe();
    sendProtection.Wipe();
    sendSequence = 0;
    recvSequence = 0;
    // The ciphers' destructors wipe their keys.
    sendCipher.SetCipher(0);
    recvCipher.SetCipher(0);
    sendCipher.SetIV(0, 0);
    recvCipher.SetIV(0, 0);
    CryptoWipe(clientMacKey, sizeof clientMacKey);
    CryptoWipe(serverMacKey, sizeof serverMacKey);
    // Wiping keeps the allocation, so Send finds its buffer again on the next connection.
    CryptoWipe(sendBuffer.data, (size_t)sendBuffer.count);
    CryptoWipe(received.data, (size_t)received.count);
    CryptoWipe(recordOut.data, (size_t)recordOut.count);
    receivedPosition = 0;
    receivedEnd = 0;
    wirePosition = 0;
    wireEnd = 0;
    sessionTicket.BufFree();
    tlsRefusal.Clear();
}

void cTLSSession::InstallGcm(const sTLSGcmState& receive, const sTLSGcmState& send)
{
    recvProtection.gcm = receive.gcm;
    memcpy(recvProtection.iv, receive.iv, sizeof recvProtection.iv);
    sendProtection.gcm = send.gcm;
    memcpy(sendProtection.iv, send.iv, sizeof sendProtection.iv);
    // The peer counts records from 0 under new keys, so numbers left from earlier keys would make
    // its record checks fail.
    sendSequence = 0;
    recvSequence = 0;
    tlsMode = kTLSMode13;
}

void cTLSSession::InstallCbc(_ownptr<cBlockCipher> send, _ownptr<cBlockCipher> receive, const u8* clientMac,
                             const u8* serverMac)
{
    // Release hands ownership to the CBC wrappers, leaving the caller's pointers empty.
    sendCipher.SetCipher(send.Release());
    recvCipher.SetCipher(receive.Release());
    // Both MAC keys must be 20 bytes long, the size of the fields.
    memcpy(clientMacKey, clientMac, sizeof clientMacKey);
    memcpy(serverMacKey, serverMac, sizeof serverMacKey);
    sendSequence = 0;
    recvSequence = 0;
    tlsMode = kTLSMode12;
}

namespace {

bool AllZero(const void* data, size_t n)
{
    const u8* p = (const u8*)data;
    u8 any = 0;
    // With n at 0 the loop never reads data, so a buffer not yet allocated counts as zero.
    for (size_t i = 0; i < n; ++i)
        any |= p[i];
    return any == 0;
}

} // namespace

bool cTLSSession::HoldsNoSecrets() const
{
    return tlsMode == kTLSModeNone && !sendCipher.cipher && !recvCipher.cipher &&
           AllZero(clientMacKey, sizeof clientMacKey) && AllZero(serverMacKey, sizeof serverMacKey) &&
           AllZero(&recvProtection.gcm, sizeof recvProtection.gcm) &&
           AllZero(recvProtection.iv, sizeof recvProtection.iv) &&
           AllZero(&sendProtection.gcm, sizeof sendProtection.gcm) &&
           AllZero(sendProtection.iv, sizeof sendProtection.iv) && AllZero(sendBuffer.data, (size_t)sendBuffer.count) &&
           AllZero(received.data, (size_t)received.count) && AllZero(recordOut.data, (size_t)recordOut.count) &&
           receivedPosition == receivedEnd;
}

i32 cTLSSession::Send(const void* data, i32 length)
{
    if (!data || length < 1)
        return 0;
    // The extra byte leaves room for the content type behind a full record.
    if (!sendBuffer.data && !sendBuffer.ResizeByteBuffer(kTLSMaxRecordData + 1))
        return 0;
    i32 done = 0;
    while (done < length) {
        // For example, 40000 bytes go out as 16384, 16384 and 7232.
        i32 piece = length - done < kTLSMaxRecordData ? length - done : kTLSMaxRecordData;
        memcpy(sendBuffer.data, (const u8*)data + done, (size_t)piece);
        sendBuffer.data[piece] = 23; // application data
        if (!WriteRecord(sendBuffer.data, piece + 1))
            break;
        done += piece;
    }
    // If the second of those records fails, this is 16384, so a short count tells the caller where
    // sending stopped.
    return done;
}
