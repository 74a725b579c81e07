// Whole files and standard input for kvtool's commands: read at once, and
// written beside the target and renamed over it, so that a failure leaves
// no half-written file.
#ifndef KVTOOL_FILES_H
#define KVTOOL_FILES_H

#include <string>

// The whole of a file; false when it cannot be opened or read (a folder
// included).
bool kvReadFile(const std::string& path, std::string& out);
// All of standard input; false on a read error.
bool kvReadStdin(std::string& out);
// Replaces path with bytes (mode 0666 less the umask); false, with path as
// it was, when the file cannot be written.
bool kvWriteFile(const std::string& path, const std::string& bytes);

#endif
