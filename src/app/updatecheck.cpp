/*
 * Asks the update server about a codename and takes its short reply apart. CheckForUpdate finds
 * the address and hands over to CheckForUpdateAt, which builds the URL, lets cPlainDataReader
 * collect the body in memory and passes the bytes to ReadUpdateReply. That reads strictly in
 * order, version, download, information, notes, and writes each output as soon as its part is
 * read, so a failure can leave the earlier outputs set. Failures are reported as false, with the
 * reason in the calling thread's refusal.
 */
#include "updatecheck.h"

#include "app/programconfig.h"
#include "base/growbuf.h"
#include "base/refusal.h"
#include "net/httprequest.h"
#include "net/httptransport.h"

#include <string.h>

namespace {

// The same six characters isspace accepts in the C locale, spelled out so that the program's
// locale has no influence.
bool IsScanSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The version line as "%d.%d.%d.%d" reads it (white space before each
// number, an optional sign, a '.' between numbers; missing numbers count
// as 0), except that a number of more than five digits or above 65535
// refuses the line instead of wrapping. At least two numbers are needed.
bool ReadVersionLine(const char* p, u64& version)
{
    u32 field[4] = {0, 0, 0, 0};
    int fields = 0;
    for (int f = 0; f < 4; ++f) {
        if (f > 0) {
            // Anything but a dot ends the version without an error: "1.2.3 beta" gives 1, 2, 3 and
            // 0.
            if (*p != '.')
                break;
            ++p;
        }
        while (IsScanSpace(*p))
            ++p;
        bool negative = false;
        if (*p == '+' || *p == '-') {
            negative = *p == '-';
            ++p;
        }
        int digits = 0;
        u32 value = 0;
        while (*p >= '0' && *p <= '9') {
            // Counting digits before the multiplication keeps value at 99999 or less, so it cannot
            // wrap. Leading zeros count too: "000001" is refused.
            if (++digits > kUpdateVersionMaxDigits)
                return false;
            value = value * 10 + (u32)(*p - '0');
            ++p;
        }
        // A dot or sign without a number behind it ends the reading and keeps the fields so far,
        // so "1.2." is read as 1.2.
        if (!digits)
            break;
        // "-0" passes as 0, while "-1" refuses the whole line.
        if ((negative && value) || value > kUpdateVersionMaxField)
            return false;
        field[f] = value;
        ++fields;
    }
    if (fields < 2)
        return false;
    version = (u64)field[0] << 48 | (u64)field[1] << 32 | (u64)field[2] << 16 | field[3];
    return true;
}

bool IsLineEnd(u8 c)
{
    return c == '\r' || c == '\n';
}

// From pos: skips CR and LF bytes, then takes the bytes up to the next CR
// as one line (pos ends after that CR).
bool ReadLine(const u8* body, i64 length, i64& pos, _guardchar<char>& out)
{
    if (pos >= length)
        return false;
    // This also takes the line feed left behind when the line before ended in CR LF. Blank lines
    // vanish here, so an empty download line would make the next line count as the download
    // address.
    while (pos < length && IsLineEnd(body[pos]))
        ++pos;
    if (pos >= length)
        return false;
    const u8* cr = (const u8*)memchr(body + pos, '\r', (size_t)(length - pos));
    // A line without its CR counts as cut short; out keeps its old value.
    if (!cr)
        return false;
    out.AssignN((const char*)body + pos, (u64)(cr - (body + pos)));
    pos = cr - body + 1;
    return true;
}

} // namespace

cPlainDataReader::cPlainDataReader() : body(65536) {}

cPlainDataReader::~cPlainDataReader() {}

bool cPlainDataReader::OnData(const u8* data, i64 length, i64)
{
    // The range is checked before the cast to u32, which would otherwise change a negative or very
    // large length.
    if (length < 0 || length > kUpdateReplyMaxBytes)
        return false;
    return body.Write(data, (u32)length) == (u32)length;
}

bool cPlainDataReader::OnHeaders()
{
    // Runs before the body is read: a length must be announced and within the limit, which is why
    // a chunked reply is turned away.
    if (status != 200 || chunked || contentLength < 1 || contentLength > kUpdateReplyMaxBytes)
        return false;
    body.Clear();
    return true;
}

void GetUpdateCheckAddress(_guardchar<char>& out)
{
    cUXAppFullConfig* config = GetProgramConfig();
    // Emptied first, so that old text in out cannot pass for the setting when the look-up yields
    // nothing.
    out.Free();
    if (config && config->GetString(KV_UPDATE_CHECK_KEY, out) && out.Get())
        return;
    out.Assign(KV_UPDATE_CHECK_DEFAULT);
}

bool ReadUpdateReply(const u8* body, i64 length, u64& version, _guardchar<char>& download, _guardchar<char>& info,
                     _guardchar<char>& notes)
{
    if (!body || length <= 0)
        return RefuseInThread(kUpdateVersionLine, "the reply has no version line");
    const u8* cr = (const u8*)memchr(body, '\r', (size_t)length);
    // Unlike the later lines, the version must start at the first byte: a leading CR makes an
    // empty line and is refused.
    if (!cr || cr == body)
        return RefuseInThread(kUpdateVersionLine, "the reply has no version line");
    _guardchar<char> line;
    line.AssignN((const char*)body, (u64)(cr - body));
    if (!line.Get() || !ReadVersionLine(line.Get(), version))
        return RefuseInThread(kUpdateVersionLine, "the version line is not two to four numbers up to 65535");
    i64 pos = cr - body + 1;
    if (!ReadLine(body, length, pos, download))
        return RefuseInThread(kUpdateDownloadLine, "the reply has no download line");
    if (!ReadLine(body, length, pos, info))
        return RefuseInThread(kUpdateInfoLine, "the reply has no information line");
    // The notes need no closing CR; they are whatever remains after the line ends, including line
    // breaks inside them.
    while (pos < length && IsLineEnd(body[pos]))
        ++pos;
    if (pos < length)
        notes.AssignN((const char*)body + pos, (u64)(length - pos));
    return true;
}

bool CheckForUpdateAt(const char* address, const char* codename, u64& version, _guardchar<char>& download,
                      _guardchar<char>& info, _guardchar<char>& notes, const u8* stopFlag)
{
    // Drops a reason left by an earlier call on this thread, so that what is found afterwards
    // belongs to this check.
    ThreadRefusal().Clear();
    if (!codename)
        return RefuseInThread(kUpdateNoCodename, "no codename to check");
    if (!address)
        return RefuseInThread(kUpdateNoAddress, "no check address");
    if (!StartNetwork())
        return RefuseInThread(kUpdateNoNetwork, "the network cannot be started");

    // The codename goes into the query percent-encoded, so that no byte of
    // it can end the query or the request line.
    _guardchar<char> encoded;
    PercentEncode(codename, -1, encoded);
    // Appended with sizeof, so its terminator goes along and closes the URL as a C string; the two
    // pieces before it are added without theirs. It must therefore stay the last piece.
    static const char kTail[] = "&os=lin";
    _growbuf<char> url;
    const char* code = encoded.Get() ? encoded.Get() : "";
    if (!url.Append(address, (i64)strlen(address)) || !url.Append(code, (i64)strlen(code)) ||
        !url.Append(kTail, (i64)sizeof kTail))
        return RefuseInThread(kUpdateNoAddress, "no memory for the check address");

    cHttpRequest request(kHttpGet, url.data, kHttp11);
    cPlainDataReader reader;
    cHttpTransport transport;
    transport.SetDeadline(kUpdateCheckDeadlineMs);
    transport.SetStopFlag(stopFlag);
    if (!transport.Perform(&request, &reader, true)) {
        // The order of these tests picks the most telling reason: first a reply the reader turned
        // down, with refused headers told apart, then an unusable address. After that the
        // transport's own refusal is preferred, except for a failed handshake, where the step's
        // text is used.
        const sRefusal& step = transport.GetFailedStep();
        if (step.code == kHttpStepReply && reader.GetRefusal().code == kHttpRespHeadersRefused)
            return RefuseInThread(kUpdateBadReply, "the reply is not a 200 with a Content-Length from 1 to 65536");
        if (step.code == kHttpStepReply)
            return RefuseInThread(kUpdateBadReply, reader.GetRefusal().Text());
        if (step.code == kHttpStepNoHost)
            return RefuseInThread(kUpdateNoAddress, "the check address is not an http or https address");
        if (transport.GetRefusal().Refused() && step.code != kHttpStepHandshake)
            return RefuseInThread(kUpdateNoReply, transport.GetRefusal().Text());
        return RefuseInThread(kUpdateNoReply, step.Text());
    }
    _typebuf<u8> body;
    if (!reader.body.GetData(body))
        return RefuseInThread(kUpdateBadReply, "no memory for the reply");
    return ReadUpdateReply(body.data, body.count, version, download, info, notes);
}

bool CheckForUpdate(const char* codename, u64& version, _guardchar<char>& download, _guardchar<char>& info,
                    _guardchar<char>& notes, const u8* stopFlag)
{
    _guardchar<char> address;
    GetUpdateCheckAddress(address);
    if (!address.Get())
        return RefuseInThread(kUpdateNoAddress, "no memory for the check address");
    return CheckForUpdateAt(address.Get(), codename, version, download, info, notes, stopFlag);
}
