// Whole files and standard input for kvtool's commands: read at once, and
// written beside the target and renamed over it, so that a failure leaves
// no half-written file.
#ifndef KVTOOL_FILES_H
#define KVTOOL_FILES_H

#include <string>

// The whole of a file; false when it cannot be opened or read (a folder
// included).
bool kvReadFile(const std::string& path, std::string& out);
// The whole of a file in memory of its own, for the large inputs the
// picture commands decode: read once into pages advised as huge (no
// growing copies, few page faults). False as kvReadFile.
class kvFileBytes {
public:
    kvFileBytes() : data(0), size(0), capacity(0) {}
    ~kvFileBytes();
    kvFileBytes(const kvFileBytes&) = delete;
    kvFileBytes& operator=(const kvFileBytes&) = delete;
    bool Read(const std::string& path);
    const char* Data() const { return data; }
    size_t Size() const { return size; }

private:
    bool Reserve(size_t bytes);
    char* data;
    size_t size, capacity;
};
// All of standard input; false on a read error.
bool kvReadStdin(std::string& out);
// Replaces path with bytes (mode 0666 less the umask); false, with path as
// it was, when the file cannot be written.
bool kvWriteFile(const std::string& path, const std::string& bytes);

#endif
