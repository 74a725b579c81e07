// Desktop menu entries: ".desktop" files named "vrk-NAME.desktop" in the
// applications folder, one per menu entry of a package and one for the
// manager. A privileged command is wrapped in the first privilege tool
// found on the machine (gksudo, kdesudo, else sudo in a terminal). Every
// field is escaped as the Desktop Entry format demands, so that no text of
// a package can add keys or lines or change how the command is split.
#ifndef KV_PACKAGE_DESKTOPENTRY_H
#define KV_PACKAGE_DESKTOPENTRY_H

#include "base/buffers"

// Writes the entry into the applications folder; outPath receives the
// file's path once name, command and folder are known.
bool CreateDesktopEntry(_guardchar<char>& outPath, const char* name, const char* categories, const char* command,
                        const char* icon, const char* comment, u8 privileged, const char* arguments);
// The same into another folder.
bool CreateDesktopEntryIn(const char* folder, _guardchar<char>& outPath, const char* name, const char* categories,
                          const char* command, const char* icon, const char* comment, u8 privileged,
                          const char* arguments);
// The file's text for an entry (what WriteDesktopEntryFile writes).
bool DesktopEntryText(_guardchar<char>& out, const char* command, const char* categories, const char* name,
                      const char* icon, const char* comment, u8 privileged, const char* arguments);
bool WriteDesktopEntryFile(const char* filePath, const char* command, const char* categories, const char* name,
                           const char* icon, const char* comment, u8 privileged, const char* arguments);

// "%s/vrk-%s.desktop" of the folder and the name with blanks as "-",
// letters in lower case, and "/", ".." and control characters taken out.
bool DesktopEntryFileName(const char* folder, const char* name, _guardchar<char>& out);

// The Exec value for a command, its arguments (split as an Exec line
// splits them) and the privilege wrapping; sudoForm tells whether the
// terminal form of sudo is in use.
bool DesktopExecLine(const char* command, const char* arguments, bool privileged, _guardchar<char>& out);

// The privilege tool is probed once per process, when the first entry is
// written; this makes the next entry probe again.
void ForgetPrivilegeProbe();

// The kind of the entries this unit writes.
const char* DesktopEntryKind();

#endif
