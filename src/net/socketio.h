// cSocketIO: a connection read and written like any other byte stream, so
// that the HTTP response parser reads a socket as it reads a file. It uses
// one socket, which it may own; it cannot seek, clone or tell its size.
#ifndef KV_NET_SOCKETIO_H
#define KV_NET_SOCKETIO_H

#include "base/fileiotarget.h"
#include "tcpsocket.h"

class cSocketIO : public cFileIOTarget {
public:
    cSocketIO();
    ~cSocketIO() override;
    cSocketIO(const cSocketIO&) = delete;
    cSocketIO& operator=(const cSocketIO&) = delete;

    // The socket becomes the one in use; with ownership the socket owned
    // so far is deleted and this one is owned. Answers IsOpen.
    bool Attach(cTCPSocket* socket, bool takeOwnership);

    i64 GetSize() override;
    // One receive of the socket in use under its stored time-out.
    u32 Read(void* buffer, u32 length) override;
    u32 Write(const void* buffer, u32 length) override;
    bool Seek(i64 position) override;
    bool SeekFromEnd(i64 distance) override;
    bool SetSize(i64 size) override;
    // Closes the socket in use and forgets it, then deletes the owned one.
    void Close() override;
    bool IsOpen() override;
    cFileIOTarget* Clone(bool deep) override;

    cTCPSocket* owned;
    cTCPSocket* socket;
};

#endif
