#include "desktopentry.h"

#include "base/casemap.h"
#include "base/fileio.h"
#include "base/folders.h"
#include "base/growbytes.h"
#include "package/privilegetool.h"

#include <new>
#include <stdlib.h>
#include <string.h>

namespace {

// The privilege prefix chosen for this process.
int gProbe = -1; // -1 not yet, 0 gksudo, 1 kdesudo, 2 the sudo form

void Probe()
{
    if (gProbe >= 0)
        return;
    sPrivilegeTool tool;
    FindPrivilegeTool(tool);
    // Without gksudo and kdesudo the entry runs sudo in a terminal, also
    // when sudo itself is not found.
    gProbe = tool.kind == kPrivilegeGksudo ? 0 : tool.kind == kPrivilegeKdesudo ? 1 : 2;
}

// A text put together piece by piece.
class cText : public cGrowBytes {
public:
    using cGrowBytes::Add;
    void Add(const char* s) { Add(s, GuardTextLength(s)); }
    void Add(char c) { Add(&c, 1); }
    void Add(const cText& t) { Add(t.Data(), t.Length()); }
    const char* Get() const { return Text(); }
};

// Valid UTF-8 as it is; a pair of encoded surrogate halves becomes the
// one character they stand for, a lone half U+FFFD, and any other byte
// that is not part of a valid sequence the Latin-1 character of its value
// (the way the program's own decoder reads such bytes).
void AddUtf8(cText& out, const u8* s, u64 n, u64& i)
{
    const u8 c = s[i];
    if (c < 0x80) {
        out.Add((char)c);
        ++i;
        return;
    }
    int len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? (c <= 0xEF ? 3 : 0) : c >= 0xC2 ? 2 : 0;
    bool valid = len && i + len <= n;
    for (int k = 1; valid && k < len; ++k)
        valid = (s[i + k] & 0xC0) == 0x80;
    if (valid) {
        u32 cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < len; ++k)
            cp = cp << 6 | (s[i + k] & 0x3F);
        const u32 least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (cp < least || cp > 0x10FFFF)
            valid = false;
        else if (cp >= 0xD800 && cp <= 0xDFFF) {
            u32 low = 0;
            bool pair = cp < 0xDC00 && i + 6 <= n && s[i + 3] == 0xED && (s[i + 4] & 0xF0) == 0xB0 &&
                        (s[i + 5] & 0xC0) == 0x80;
            if (pair)
                low = 0xD000 | (u32)(s[i + 4] & 0x3F) << 6 | (s[i + 5] & 0x3F);
            if (pair && low >= 0xDC00) {
                u32 full = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                char b[4] = {(char)(0xF0 | full >> 18), (char)(0x80 | ((full >> 12) & 0x3F)),
                             (char)(0x80 | ((full >> 6) & 0x3F)), (char)(0x80 | (full & 0x3F))};
                out.Add(b, 4);
                i += 6;
            } else {
                out.Add("\xEF\xBF\xBD", 3);
                i += 3;
            }
            return;
        }
    }
    if (!valid) {
        char b[2] = {(char)(0xC0 | c >> 6), (char)(0x80 | (c & 0x3F))};
        out.Add(b, 2);
        ++i;
        return;
    }
    out.Add((const char*)s + i, (u64)len);
    i += (u64)len;
}

// A value of the string kinds: backslash, line feed, tab and carriage
// return as escapes, other control characters left out, valid UTF-8.
void AddValue(cText& out, const char* text)
{
    const u8* s = (const u8*)(text ? text : "");
    const u64 n = GuardTextLength((const char*)s);
    for (u64 i = 0; i < n;) {
        const u8 c = s[i];
        if (c == '\\') {
            out.Add("\\\\");
            ++i;
        } else if (c == '\n') {
            out.Add("\\n");
            ++i;
        } else if (c == '\t') {
            out.Add("\\t");
            ++i;
        } else if (c == '\r') {
            out.Add("\\r");
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            ++i;
        } else {
            AddUtf8(out, s, n, i);
        }
    }
}

bool IsExecReserved(char c)
{
    return strchr(" \t\n\"'\\><~|&;$*?#()`", c) != 0 || (u8)c < 0x20 || c == 0x7F;
}

// One argument of an Exec line: as it is when it holds nothing reserved,
// else in double quotes with ", `, $ and \ escaped.
void AddExecWord(cText& out, const char* w, u64 n)
{
    bool plain = n > 0;
    for (u64 i = 0; plain && i < n; ++i)
        plain = !IsExecReserved(w[i]);
    if (plain) {
        out.Add(w, n);
        return;
    }
    out.Add('"');
    for (u64 i = 0; i < n; ++i) {
        if (strchr("\"`$\\", w[i]))
            out.Add('\\');
        out.Add(w[i]);
    }
    out.Add('"');
}

// One word for a shell: as it is when it holds only characters a shell
// does not treat specially, else in single quotes.
void AddShellWord(cText& out, const char* w, u64 n)
{
    bool plain = n > 0;
    for (u64 i = 0; plain && i < n; ++i) {
        char c = w[i];
        plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("_@%+=:,./-", c);
    }
    if (plain) {
        out.Add(w, n);
        return;
    }
    out.Add('\'');
    for (u64 i = 0; i < n; ++i) {
        if (w[i] == '\'')
            out.Add("'\\''");
        else
            out.Add(w[i]);
    }
    out.Add('\'');
}

// Splits an arguments text as an Exec line would: blanks separate words,
// double quotes group, and inside them a backslash takes the next
// character. Each word is handed to add.
template <class Add>
bool SplitArguments(const char* text, Add add)
{
    const char* p = text ? text : "";
    cText word;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        if (!*p)
            return true;
        word.Clear();
        bool any = false;
        while (*p && !(*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) {
            if (*p == '"') {
                any = true;
                ++p;
                while (*p && *p != '"') {
                    if (*p == '\\' && p[1])
                        ++p;
                    word.Add(*p++);
                }
                if (*p == '"')
                    ++p;
            } else {
                word.Add(*p++);
                any = true;
            }
        }
        if (!word.Ok())
            return false;
        if (any)
            add(word.Get(), word.Length());
    }
}

} // namespace

void ForgetPrivilegeProbe()
{
    gProbe = -1;
}

const char* DesktopEntryKind()
{
    return "desktop";
}

bool DesktopExecLine(const char* command, const char* arguments, bool privileged, _guardchar<char>& out)
{
    if (!command)
        return false;
    Probe();
    const u64 cmdLength = GuardTextLength(command);
    cText line;
    if (!privileged) {
        AddExecWord(line, command, cmdLength);
        if (!SplitArguments(arguments, [&](const char* w, u64 n) {
                line.Add(' ');
                AddExecWord(line, w, n);
            }))
            return false;
    } else {
        // The wrapped command line is parsed again by the privilege tool
        // (or by bash): its words are quoted for a shell, and the whole
        // line is one quoted Exec argument.
        cText inner;
        if (gProbe == 2)
            inner.Add("xhost +SI:localuser:root && sudo ");
        AddShellWord(inner, command, cmdLength);
        if (!SplitArguments(arguments, [&](const char* w, u64 n) {
                inner.Add(' ');
                AddShellWord(inner, w, n);
            }))
            return false;
        if (gProbe == 2)
            inner.Add("; xhost -SI:localuser:root");
        line.Add(gProbe == 0 ? "gksudo \"" : gProbe == 1 ? "kdesudo \"" : "bash -c \"");
        for (u64 i = 0; i < inner.Length(); ++i) {
            if (strchr("\"`$\\", inner.Data()[i]))
                line.Add('\\');
            line.Add(inner.Data()[i]);
        }
        line.Add('"');
    }
    // A literal percent sign is doubled, so that no text becomes a field
    // code; then the string escapes of the file.
    cText percent;
    for (u64 i = 0; i < line.Length(); ++i) {
        percent.Add(line.Data()[i]);
        if (line.Data()[i] == '%')
            percent.Add('%');
    }
    cText value;
    AddValue(value, percent.Get());
    if (!line.Ok() || !percent.Ok() || !value.Ok())
        return false;
    out.Assign(value.Get());
    return out.Get() != 0;
}

bool DesktopEntryFileName(const char* folder, const char* name, _guardchar<char>& out)
{
    if (!folder || !name || !*name)
        return false;
    cText path;
    path.Add(folder);
    path.Add("/vrk-");
    char previous = 0;
    for (const char* p = name; *p; ++p) {
        char c = *p;
        if (c == ' ' || c == '/' || (u8)c < 0x20 || c == 0x7F)
            c = '-';
        else if (c == '.' && previous == '.')
            c = '-';
        else
            c = (char)ToLowerChar(c);
        path.Add(c);
        previous = *p;
    }
    path.Add(".desktop");
    if (!path.Ok())
        return false;
    out.Assign(path.Get());
    return out.Get() != 0;
}

bool DesktopEntryText(_guardchar<char>& out, const char* command, const char* categories, const char* name,
                      const char* icon, const char* comment, u8 privileged, const char* arguments)
{
    out.Free();
    if (!command || !name || !categories)
        return false;
    _guardchar<char> exec;
    if (!DesktopExecLine(command, arguments, privileged & 1, exec))
        return false;
    cText t;
    t.Add("[Desktop Entry]\nVersion=1.0\nEncoding=UTF-8\nName=");
    AddValue(t, name);
    if (comment && *comment) {
        t.Add("\nComment=");
        AddValue(t, comment);
    }
    t.Add("\nExec=");
    t.Add(exec.Get());
    if (icon && *icon) {
        t.Add("\nIcon=");
        AddValue(t, icon);
    }
    // The terminal is for the sudo form's password prompt: an entry that
    // does not run through sudo needs none.
    t.Add("\nTerminal=");
    t.Add(gProbe == 2 && (privileged & 1) ? "true" : "false");
    t.Add("\nX-MultipleArgs=false\nType=Application\nCategories=");
    AddValue(t, categories);
    // The type name takes the command's file name, cut to the characters
    // a media type allows.
    t.Add("\nStartupNotify=false\nMimeType=application/x-");
    const char* base = strrchr(command, '/');
    base = base ? base + 1 : command;
    for (const char* p = base; *p; ++p) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("!#$&-^_.+", c);
        t.Add(ok ? c : '-');
    }
    t.Add("\n");
    if (!t.Ok() || t.Length() > 0xFFFFFFFFu)
        return false;
    out.AssignN(t.Get(), t.Length());
    return out.Get() != 0;
}

bool WriteDesktopEntryFile(const char* filePath, const char* command, const char* categories, const char* name,
                           const char* icon, const char* comment, u8 privileged, const char* arguments)
{
    _guardchar<char> text;
    if (!filePath || !DesktopEntryText(text, command, categories, name, icon, comment, privileged, arguments))
        return false;
    cFileIO file;
    if (!file.Create(filePath, kFileWrite))
        return false;
    const u64 length = strlen(text.Get());
    bool written = file.WriteExact(text.Get(), (u32)length);
    file.Close();
    return written;
}

bool CreateDesktopEntryIn(const char* folder, _guardchar<char>& outPath, const char* name, const char* categories,
                          const char* command, const char* icon, const char* comment, u8 privileged,
                          const char* arguments)
{
    if (!name || !*name || !command || !*command || !folder || GetPathType(folder) != kPathFolder)
        return false;
    Probe();
    if (!DesktopEntryFileName(folder, name, outPath))
        return false;
    return WriteDesktopEntryFile(outPath.Get(), command, categories ? categories : "", name, icon, comment, privileged,
                                 arguments);
}

bool CreateDesktopEntry(_guardchar<char>& outPath, const char* name, const char* categories, const char* command,
                        const char* icon, const char* comment, u8 privileged, const char* arguments)
{
    _guardchar<char> folder;
    if (!GetApplicationsFolder(folder))
        return false;
    return CreateDesktopEntryIn(folder.Get(), outPath, name, categories, command, icon, comment, privileged, arguments);
}
