/*
 * Passes stream reads and writes to a TCP socket, one socket call each, and answers 0 bytes both
 * for a failure and for the peer's close. The socket in use and the owned one are separate
 * pointers, so a borrowed socket can be closed here without being deleted.
 */
#include "socketio.h"

namespace {

i32 ClampLength(u32 length)
{
    return length > 0x7FFFFFFFu ? 0x7FFFFFFF : (i32)length;
}

} // namespace

cSocketIO::cSocketIO() : owned(0), socket(0) {}

cSocketIO::~cSocketIO()
{
    delete owned;
    owned = 0;
}

bool cSocketIO::Attach(cTCPSocket* s, bool takeOwnership)
{
    socket = s;
    if (takeOwnership) {
        // Attaching the owned socket again must not delete it, as it stays in use.
        if (owned != s)
            delete owned;
        owned = s;
    }
    return IsOpen();
}

i64 cSocketIO::GetSize()
{
    return -1;
}

u32 cSocketIO::Read(void* buffer, u32 length)
{
    if (!socket)
        return 0;
    i32 n = socket->Recv(buffer, ClampLength(length), 0);
    return n > 0 ? (u32)n : 0;
}

u32 cSocketIO::Write(const void* buffer, u32 length)
{
    if (!socket)
        return 0;
    i32 n = socket->Send(buffer, ClampLength(length));
    return n > 0 ? (u32)n : 0;
}

bool cSocketIO::Seek(i64)
{
    return false;
}

bool cSocketIO::SeekFromEnd(i64)
{
    return false;
}

bool cSocketIO::SetSize(i64)
{
    return false;
}

void cSocketIO::Close()
{
    if (socket) {
        socket->Close();
        socket = 0;
    }
    if (owned) {
        delete owned;
        owned = 0;
    }
}

bool cSocketIO::IsOpen()
{
    return socket && socket->IsOpen();
}

cFileIOTarget* cSocketIO::Clone(bool)
{
    return 0;
}
