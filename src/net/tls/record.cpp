// The TLS record layer of a cTLSSession: unprotected records for the
// TLS 1.2 handshake, TLS 1.2 records under AES-CBC with HMAC-SHA1, TLS 1.3
// records under AES-GCM, and the protected side of Send and Recv. Lengths
// are checked against the limits before anything is read or allocated; a
// record that fails leaves the connection unusable.
#include "session.h"

#include "base/byteorder.h"
#include "cbcrecord.h"
#include "net/crypto/entropy.h"
#include "net/httptransport.h"
#include "tlsdefs.h"

#include <string.h>

namespace {

// The record buffer: the body of the largest record a peer may send.
const i64 kRecordBufferSize = (i64)kTLS12MaxCiphertext > (i64)kTLS13MaxCiphertext ? (i64)kTLS12MaxCiphertext
                                                                                  : (i64)kTLS13MaxCiphertext;
// The largest record this client writes.
const i64 kGcmSealed = (i64)kTLSRecordHeader + kTLSMaxPlaintext + 1 + kTLSGcmTagLength;
const i64 kRecordOutSize = (i64)kTLS12MaxSealed > kGcmSealed ? (i64)kTLS12MaxSealed : kGcmSealed;
// Bytes one socket receive may bring: a few full records.
const i64 kWireBufferSize = 64 << 10;

} // namespace

// Allocates received on first use and keeps it. Its size covers the maximum of either protection,
// which the readers check a record's length against before filling it.
bool cTLSSession::RecordBuffer()
{
    return received.data || received.ResizeByteBuffer(kRecordBufferSize);
}

// Ends the session for good: tlsFailed stops WriteRecord, tlsEnded makes Recv return 0, and unread
// bytes, decrypted or still in the wire buffer, are dropped. The functions for single records only
// set a refusal; Recv and WriteRecord turn it into this.
bool cTLSSession::FailRecord(i32 code, const char* text)
{
    tlsFailed = 1;
    tlsEnded = 1;
    receivedPosition = receivedEnd = 0;
    wirePosition = wireEnd = 0;
    if (received.data)
        CryptoWipe(received.data, (size_t)received.count);
    transport.Close();
    return tlsRefusal.Set(code, text);
}

// Returns fewer bytes than asked when the stream ends, a receive fails or there is no wire buffer,
// so callers compare the count. Bytes read past one record stay between wirePosition and wireEnd
// for the next call, also across the change from plain to protected records.
i32 cTLSSession::RecvBytes(u8* buffer, i32 length)
{
    if (!wire.data && !wire.ResizeByteBuffer(kWireBufferSize))
        return 0;
    i32 total = 0;
    while (total < length) {
        if (wirePosition >= wireEnd) {
            // The qualified name takes the base socket's Recv even where the transport has one of
            // its own, so these are raw TLS bytes. One receive may bring several records or part
            // of one.
            const i32 n = transport.cTCPSocket::Recv(wire.data, (i32)wire.count, 0);
            if (n <= 0)
                break;
            wirePosition = 0;
            wireEnd = n;
        }
        const i64 left = wireEnd - wirePosition;
        const i32 n = left < length - total ? (i32)left : length - total;
        memcpy(buffer + total, wire.data + wirePosition, (size_t)n);
        wirePosition += n;
        total += n;
    }
    return total;
}

// Leaves out empty for a record of length 0. A failure only sets the refusal; closing the session
// is left to the caller.
bool cTLSSession::ReadPlainRecord(_typebuf<u8>& out, u8* contentType)
{
    u8 header[kTLSRecordHeader];
    if (RecvBytes(header, kTLSRecordHeader) != kTLSRecordHeader)
        return tlsRefusal.Set(kTLSRecordCut, "the stream ended inside a record header");
    if (header[1] != 3 || header[2] != 3)
        return tlsRefusal.Set(kTLSRecordHeaderBad, "a record has another version than TLS 1.2");
    *contentType = header[0];
    const u32 length = LoadBE16(header + 3);
    if (length > kTLSMaxPlaintext)
        return tlsRefusal.Set(kTLSRecordLength, "an unprotected record is longer than 16384 bytes");
    if (!out.ResizeByteBuffer(length))
        return tlsRefusal.Set(kTLSNoMemory, "no memory for a record");
    if (length && RecvBytes(out.data, (i32)length) != (i32)length)
        return tlsRefusal.Set(kTLSRecordCut, "the stream ended inside a record");
    return true;
}

bool cTLSSession::WriteCbcRecord(u64 sequence, const u8* content, u32 n, u8 contentType)
{
    if (n > kTLSMaxPlaintext || (!recordOut.data && !recordOut.ResizeByteBuffer(kRecordOutSize)))
        return tlsRefusal.Set(kTLSNoMemory, "no memory for a record");
    u8 iv[kTLS12IvLength];
    for (u32 i = 0; i < kTLS12IvLength; ++i)
        iv[i] = (u8)RandomByte();
    const u32 total = TLS12CbcRecordLength(n);
    // Sealed, the buffer holds only what goes on the wire; a seal that
    // failed may leave plaintext behind.
    if (!TLS12CbcSeal(&sendCipher, clientMacKey, sequence, contentType, content, n, iv, recordOut.data)) {
        CryptoWipe(recordOut.data, total);
        return tlsRefusal.Set(kTLSKeys, "a record cannot be sealed");
    }
    // A partial send counts as failure, since the peer would take the next record's header for the
    // rest of this one.
    return transport.cTCPSocket::Send(recordOut.data, (i32)total) == (i32)total ||
           tlsRefusal.Set(kTLSSendFailed, "a record did not go out whole");
}

bool cTLSSession::WriteGcmRecord(u64 sequence, const u8* inner, u32 m, const sTLSGcmState& state)
{
    if (!inner || m < 1 || m > kTLSMaxPlaintext + 1 || (!recordOut.data && !recordOut.ResizeByteBuffer(kRecordOutSize)))
        return tlsRefusal.Set(kTLSNoMemory, "no memory for a record");
    u8* r = recordOut.data;
    // The outer type is fixed; the real one is the last byte of inner. The header is complete
    // before the seal because TLS 1.3 authenticates it as additional data. Five content bytes make
    // m = 6, a length field of 6 + 16 = 22 and 27 bytes on the wire.
    r[0] = kTLSApplicationData;
    r[1] = 3;
    r[2] = 3;
    StoreBE16(r + 3, (u16)(m + kTLSGcmTagLength));
    const u32 total = kTLSRecordHeader + m + kTLSGcmTagLength;
    if (!TLSGcmSeal(&state, sequence, r, inner, r + kTLSRecordHeader, m, r + kTLSRecordHeader + m)) {
        CryptoWipe(r, total);
        return tlsRefusal.Set(kTLSKeys, "a record cannot be sealed");
    }
    return transport.cTCPSocket::Send(r, (i32)total) == (i32)total ||
           tlsRefusal.Set(kTLSSendFailed, "a record did not go out whole");
}

// length counts one byte more than the data: the last byte is the content type that TLS 1.3 seals
// with it. CBC records drop it and pass the type separately, so length 101 sends 100 bytes of data
// in either mode.
bool cTLSSession::WriteRecord(const u8* content, i64 length)
{
    if (tlsFailed || !content || length < 1 || length > kTLSMaxPlaintext + 1)
        return false;
    bool ok;
    if (tlsMode == kTLSMode12)
        ok = WriteCbcRecord(sendSequence, content, (u32)length - 1, kTLSApplicationData);
    else if (tlsMode == kTLSMode13)
        ok = WriteGcmRecord(sendSequence, content, (u32)length, sendProtection);
    else
        return false;
    if (!ok)
        return FailRecord(tlsRefusal.code, tlsRefusal.Text());
    // The peer counts records too and the number is not sent, so it moves by one for a record that
    // went out whole. Reusing a number under GCM would reuse a nonce.
    ++sendSequence;
    return true;
}

// Decrypts in place: out->data points into received and is good only until the next record is
// read.
bool cTLSSession::ReadCbcRecord(u64 sequence, sTLSPlain* out)
{
    if (!RecordBuffer())
        return tlsRefusal.Set(kTLSNoMemory, "no memory for a record");
    u8 header[kTLSRecordHeader];
    const i32 got = RecvBytes(header, kTLSRecordHeader);
    if (got == 0)
        return tlsRefusal.Set(kTLSStreamEnd, "the stream ended without the server's close_notify");
    if (got != kTLSRecordHeader)
        return tlsRefusal.Set(kTLSRecordCut, "the stream ended inside a record header");
    if (header[1] != 3 || header[2] < 1 || header[2] > 3)
        return tlsRefusal.Set(kTLSRecordHeaderBad, "a record has a version this client does not speak");
    const u32 length = LoadBE16(header + 3);
    // Together the first two tests make 32 the smallest length, the 16-byte IV and one block: 16
    // fails the first, 17 to 31 the second.
    if (length < 17 || length % 16 || length > kTLS12MaxCiphertext)
        return tlsRefusal.Set(kTLSRecordLength, "a protected record has a length out of range");
    u8* body = received.data;
    if (RecvBytes(body, (i32)length) != (i32)length)
        return tlsRefusal.Set(kTLSRecordCut, "the stream ended inside a record");
    u32 n = 0;
    // The header goes in because the MAC covers type and version along with the sequence number. n
    // comes back as the content length, without MAC and padding.
    if (!TLS12CbcOpen(&recvCipher, serverMacKey, sequence, header, body, length, &n) || n > kTLSMaxPlaintext) {
        CryptoWipe(body, length);
        return tlsRefusal.Set(kTLSRecordRefused, "a protected record failed its check");
    }
    out->data = body + kTLS12IvLength;
    out->length = n;
    out->type = header[0];
    return true;
}

bool cTLSSession::ReadGcmRecord(u64 sequence, const sTLSGcmState& state, sTLSPlain* out)
{
    if (!RecordBuffer())
        return tlsRefusal.Set(kTLSNoMemory, "no memory for a record");
    u8 header[kTLSRecordHeader];
    const i32 got = RecvBytes(header, kTLSRecordHeader);
    if (got == 0)
        return tlsRefusal.Set(kTLSStreamEnd, "the stream ended without the server's close_notify");
    if (got != kTLSRecordHeader)
        return tlsRefusal.Set(kTLSRecordCut, "the stream ended inside a record header");
    if (header[0] != kTLSApplicationData || header[1] != 3 || header[2] < 1 || header[2] > 4)
        return tlsRefusal.Set(kTLSRecordHeaderBad, "a protected record has a wrong type or version");
    const u32 length = LoadBE16(header + 3);
    if (length < kTLSGcmTagLength + 1 || length > kTLS13MaxCiphertext)
        return tlsRefusal.Set(kTLSRecordLength, "a protected record has a length out of range");
    u8* body = received.data;
    if (RecvBytes(body, (i32)length) != (i32)length)
        return tlsRefusal.Set(kTLSRecordCut, "the stream ended inside a record");
    const u32 m = length - kTLSGcmTagLength;
    if (!TLSGcmOpen(&state, sequence, header, body, body, m, body + m))
        return tlsRefusal.Set(kTLSRecordRefused, "a protected record failed its check");
    // The inner plaintext: content, its type, then zero padding.
    u32 end = m;
    // With 68 69 17 00 00, m is 5 and end falls to 3, so the type is 17 and the content the 2
    // bytes before it. Zeros that end the content survive, as the non-zero type byte stops the
    // scan.
    while (end > 0 && body[end - 1] == 0)
        --end;
    if (end == 0 || end - 1 > kTLSMaxPlaintext) {
        CryptoWipe(body, m);
        return tlsRefusal.Set(kTLSRecordRefused, "a protected record has no content type");
    }
    out->data = body;
    out->length = end - 1;
    out->type = body[end - 1];
    return true;
}

// recvSequence moves only after an accepted record. In a mode other than these two it fails
// without setting a refusal, and Recv falls back to kTLSRecordRefused if no code is set.
bool cTLSSession::ReadRecord(sTLSPlain* out)
{
    bool ok;
    if (tlsMode == kTLSMode12) {
        ok = ReadCbcRecord(recvSequence, out);
        // Application data, or an alert that ends it.
        if (ok && out->type != kTLSApplicationData && out->type != kTLSAlert)
            ok = tlsRefusal.Set(kTLSUnexpected, "a TLS 1.2 record carries neither data nor an alert");
    } else if (tlsMode == kTLSMode13) {
        ok = ReadGcmRecord(recvSequence, recvProtection, out);
    } else {
        return false;
    }
    if (ok)
        ++recvSequence;
    return ok;
}

// Hands out at most one record's data per call, so it can return less than length. 0 stands for
// bad arguments, the end of the data and a failure alike; tlsEnded, tlsCloseNotify and tlsRefusal
// help to tell them apart.
i32 cTLSSession::Recv(void* buffer, i32 length)
{
    if (!buffer || length <= 0 || tlsEnded)
        return 0;
    // Leftovers must be used up first: the next record is read into the same buffer and would
    // overwrite them.
    if (receivedPosition < receivedEnd) {
        const i64 left = receivedEnd - receivedPosition;
        const i32 n = left < length ? (i32)left : length;
        memcpy(buffer, received.data + receivedPosition, (size_t)n);
        receivedPosition += n;
        return n;
    }
    for (i32 empty = 0;;) {
        sTLSPlain record;
        if (!ReadRecord(&record)) {
            // The peer's close between records ends the data, not in order;
            // anything else is a failed record.
            if (tlsRefusal.code == kTLSStreamEnd && transport.GetStatus() == kSocketClosed)
                tlsEnded = 1;
            else
                FailRecord(tlsRefusal.code ? tlsRefusal.code : kTLSRecordRefused, tlsRefusal.Text());
            return 0;
        }
        if (record.type == kTLSApplicationData) {
            // An empty record is no end of the data; a long run of them is
            // a peer wasting the connection.
            if (record.length == 0) {
                if (++empty > kTLSMaxEmptyRecords) {
                    FailRecord(kTLSUnexpected, "the server sent too many empty records");
                    return 0;
                }
                continue;
            }
            // The offset is 0 for GCM records and the IV length for CBC ones. With 1000 bytes of
            // data and a 300-byte buffer, this call returns 300 and the next three 300, 300 and
            // 100 from what is left.
            const i64 start = record.data - received.data;
            const i32 n = record.length < (u32)length ? (i32)record.length : length;
            memcpy(buffer, record.data, (size_t)n);
            receivedPosition = start + n;
            receivedEnd = start + record.length;
            return n;
        }
        if (record.type == kTLSHandshake && record.length >= kTLSHandshakeHeader &&
            record.data[0] == kTLSNewSessionTicket) {
            // The message header is one type byte and a 24-bit length: 04 00 00 C9 masks to 201.
            // ReadRecord refuses handshake records under TLS 1.2, so this arises only in TLS 1.3.
            transport.OnHandshakeMessage(false, kTLSNewSessionTicket, LoadBE32(record.data) & 0xFFFFFF);
            // Keeps the whole message, header included, in place of an earlier ticket. Without
            // memory the ticket is passed over and the data goes on.
            if (sessionTicket.ResizeByteBuffer(record.length))
                memcpy(sessionTicket.data, record.data, record.length);
            continue;
        }
        // An alert, any other handshake message (a KeyUpdate, a request to
        // renegotiate) or another type: the data has ended. Only the
        // server's close_notify ends it in order.
        tlsEnded = 1;
        // An alert is a level byte and a description byte; description 0 is close_notify.
        // tlsFailed is not set here, so the server closing its side does not by itself stop
        // WriteRecord.
        if (record.type == kTLSAlert && record.length == 2 && record.data[1] == 0)
            tlsCloseNotify = 1;
        else
            tlsRefusal.Set(kTLSUnexpected, record.type == kTLSAlert ? "the server sent an alert"
                                                                    : "the server ended the data with a message");
        CryptoWipe(record.data, record.length);
        return 0;
    }
}
